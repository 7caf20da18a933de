#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (a kill, Ctrl+C, the end of the session)
// into a Qt signal on the thread that made the object, so that the program
// can quit with its whole teardown instead of dying on the spot. The
// handler only writes the signal's number into a socket pair; a notifier
// reads it in the event loop, where anything may be done. A signal that
// comes before the event loop runs waits there until it does. Signals the
// process was started with ignored stay ignored; a second signal of one kind
// takes its default action. One at a time per process; the previous
// dispositions come back when it goes.
class CQuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit CQuitSignals(QObject* pParent = nullptr);
    ~CQuitSignals() override;
    CQuitSignals(const CQuitSignals&) = delete;
    CQuitSignals& operator=(const CQuitSignals&) = delete;

    // "SIGTERM", "SIGINT" or "SIGHUP".
    static const char* name(int signalNumber);

signals:
    void received(int signalNumber);

private:
    void onReadable();

    int m_sockets[2] = {-1, -1};
    QSocketNotifier* m_pNotifier = nullptr;
    struct sigaction m_previous[3];
    bool m_installed[3] = {false, false, false};
};
