#pragma once

#include "gui/model/Property.h"

// One settings property: the model's property rule (see Property.h).
#define ZNR_PREFERENCE(Type, Name, Start) ZNR_PROPERTY(Type, Name, Start)
