#include "gui/app/QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <iterator>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The write end, read by the handler; -1 while no object is active.
volatile std::sig_atomic_t s_writeSocket = -1;

// Async-signal-safe: one non-blocking write, errno left as it was. A full
// socket drops the byte; enough are waiting to quit.
void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    const int socket = s_writeSocket;
    if (socket >= 0)
    {
        const unsigned char byte = static_cast<unsigned char>(signalNumber);
        [[maybe_unused]] const ssize_t written = ::write(socket, &byte, 1);
    }
    errno = savedErrno;
}
} // namespace

CQuitSignals::CQuitSignals(QObject* pParent) : QObject(pParent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_sockets) != 0)
    {
        m_sockets[0] = m_sockets[1] = -1;
        return;
    }
    ::fcntl(m_sockets[0], F_SETFL, ::fcntl(m_sockets[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(m_sockets[1], F_SETFL, ::fcntl(m_sockets[1], F_GETFL) | O_NONBLOCK);
    s_writeSocket = m_sockets[1];

    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    // Once is a request; a second signal of the same kind, while the
    // teardown hangs, ends the program as it always did.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
    {
        // One the program was started with ignored (nohup, a background
        // job) stays ignored.
        ::sigaction(kSignals[i], nullptr, &m_previous[i]);
        m_installed[i] = m_previous[i].sa_handler != SIG_IGN;
        if (m_installed[i])
            ::sigaction(kSignals[i], &action, nullptr);
    }

    m_pNotifier = new QSocketNotifier(m_sockets[0], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &CQuitSignals::onReadable);
}

CQuitSignals::~CQuitSignals()
{
    if (m_sockets[0] < 0)
        return;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        if (m_installed[i])
            ::sigaction(kSignals[i], &m_previous[i], nullptr);
    s_writeSocket = -1;
    delete m_pNotifier;
    ::close(m_sockets[0]);
    ::close(m_sockets[1]);
}

const char* CQuitSignals::name(int signalNumber)
{
    switch (signalNumber)
    {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "an unknown signal";
    }
}

void CQuitSignals::onReadable()
{
    unsigned char bytes[16];
    ssize_t count = 0;
    while ((count = ::read(m_sockets[0], bytes, sizeof bytes)) > 0)
    {
        for (ssize_t i = 0; i < count; ++i)
            emit received(bytes[i]);
    }
}
