#pragma once

// The instrument model's tests stand where the device manager stands: they
// write the shared catalog from a thread of their own, and the catalog
// adapter brings each write to the GUI thread as it does in the program.

#include "gui/model/Instrument/CatalogMetaTypes.h"
#include "instrument-catalog/InstrumentCatalog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>
#include <QtGlobal>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZNRTest
{
using tCatalog = KSV::CInstrumentCatalog;

// The adapter's debug dumps of every record are of no use here.
inline void quietAdapter()
{
    QLoggingCategory::setFilterRules(QStringLiteral("ZNRGUI.Model.Instrument.CGUICatalogInterfaceManager.debug=false"));
}

// Writes one catalog entry from another thread, as the manager does, then
// delivers the queued notifications on this (the GUI) thread.
template <typename T>
void publish(tCatalog::tVariable<T>& rVariable, const T& rValue)
{
    KSV::InstrumentCatalogInterface::CControl<T> control(rVariable);
    std::thread writer([&control, &rValue] { control.Set(rValue); });
    writer.join();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// Qt messages of one category prefix, as level and text.
class CMessageCapture
{
public:
    struct sMessage
    {
        QtMsgType type;
        std::string text;
    };

    explicit CMessageCapture(const char* pCategoryPrefix)
    {
        s_pPrefix = pCategoryPrefix;
        s_Messages.clear();
        m_Previous = qInstallMessageHandler(&CMessageCapture::handle);
    }
    ~CMessageCapture() { qInstallMessageHandler(m_Previous); }

    static const std::vector<sMessage>& messages() { return s_Messages; }
    static void clear() { s_Messages.clear(); }
    static bool contains(QtMsgType type, const std::string& rText)
    {
        for (const sMessage& rMessage : s_Messages)
            if (rMessage.type == type && rMessage.text == rText)
                return true;
        return false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& rContext, const QString& rText)
    {
        if (rContext.category && std::string(rContext.category).rfind(s_pPrefix, 0) == 0)
            s_Messages.push_back({type, rText.toStdString()});
    }

    QtMessageHandler m_Previous = nullptr;
    static inline const char* s_pPrefix = "";
    static inline std::vector<sMessage> s_Messages;
};
} // namespace ZNRTest
