#pragma once

// One settings property: Qt property, getter get<Name>, setter set<Name>,
// change signal <Name>Changed and the member m_<Name> with its start value.
// A write equal to the stored value does nothing; any other write stores and
// signals. Doubles compare with ==, so a write involving NaN always signals.
#define ZNR_PREFERENCE(Type, Name, Start)                                  \
    Q_PROPERTY(Type Name READ get##Name WRITE set##Name NOTIFY Name##Changed) \
                                                                           \
public:                                                                    \
    Type get##Name() const { return m_##Name; }                            \
    void set##Name(const Type& rValue)                                     \
    {                                                                      \
        if (m_##Name == rValue)                                            \
            return;                                                        \
        m_##Name = rValue;                                                 \
        emit Name##Changed();                                              \
    }                                                                      \
    Q_SIGNAL void Name##Changed();                                         \
                                                                           \
private:                                                                   \
    Type m_##Name = Start
