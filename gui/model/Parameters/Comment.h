#pragma once

#include "gui/model/Parameters/Parameters.h"

#include <QString>

// The comment of a run. Not a setting: loading and saving do nothing.
class CComment : public CParameters
{
    Q_OBJECT
    ZNR_PROPERTY_WITH_VALUE(QString, Text, QString());

public:
    explicit CComment(QObject* pParent = nullptr) : CParameters(pParent) {}

    void copyFrom(const CComment& rOther) { setText(rOther.getText()); }
};
