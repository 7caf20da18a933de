#pragma once

// One Qt property of a model object: getter get<Name>, setter set<Name>,
// change signal <Name>Changed and the member m_<Name> with its start value.
// A write equal to the stored value does nothing; any other write stores and
// signals. Doubles compare with ==, so a write involving NaN always signals.
#define ZNR_PROPERTY(Type, Name, Start) ZNR_PROPERTY_SIGNALLING(Type, Name, Start, , )

// The same, with a change signal that carries the new value.
#define ZNR_PROPERTY_WITH_VALUE(Type, Name, Start) \
    ZNR_PROPERTY_SIGNALLING(Type, Name, Start, Type value, m_##Name)

#define ZNR_PROPERTY_SIGNALLING(Type, Name, Start, SignalParameter, SignalArgument) \
    Q_PROPERTY(Type Name READ get##Name WRITE set##Name NOTIFY Name##Changed)       \
                                                                                     \
public:                                                                              \
    Type get##Name() const { return m_##Name; }                                      \
    void set##Name(const Type& rValue)                                               \
    {                                                                                \
        if (m_##Name == rValue)                                                      \
            return;                                                                  \
        m_##Name = rValue;                                                           \
        emit Name##Changed(SignalArgument);                                          \
    }                                                                                \
    Q_SIGNAL void Name##Changed(SignalParameter);                                    \
                                                                                     \
private:                                                                             \
    Type m_##Name = Start
