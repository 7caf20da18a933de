/*
 * Walks a path from the root down, one folder at a time, and stops at the first one that cannot be
 * created, is not a folder or belongs to neither root nor the effective user. Parents are checked
 * before their children, since whoever owns a parent can swap what lies below it. The reason is
 * written where the check fails and passed up unchanged.
 */
#include "gui/model/RecordFiles/PrivateDirectory.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool ownedByUsOrRoot(const struct stat& rInfo)
{
    return rInfo.st_uid == geteuid() || rInfo.st_uid == 0;
}

bool refuse(QString* pReason, const QString& rReason)
{
    if (pReason)
        *pReason = rReason;
    return false;
}

// One folder of the path: it exists (created here when missing), is a folder,
// and neither it nor, for a symbolic link, the link itself belongs to someone else.
bool checkComponent(const QString& rPath, QString* pReason)
{
    const QByteArray native = QFile::encodeName(rPath);
    struct stat link;
    if (lstat(native.constData(), &link) != 0)
    {
        if (errno != ENOENT)
            return refuse(pReason, QStringLiteral("%1: %2").arg(rPath, QString::fromLocal8Bit(std::strerror(errno))));
        // Another process may create the folder after the lstat above, so EEXIST is no failure;
        // the second lstat then reads whatever stands there and its owner is checked too.
        if (mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return refuse(pReason, QStringLiteral("Cannot create %1: %2")
                                       .arg(rPath, QString::fromLocal8Bit(std::strerror(errno))));
        if (lstat(native.constData(), &link) != 0)
            return refuse(pReason, QStringLiteral("%1: %2").arg(rPath, QString::fromLocal8Bit(std::strerror(errno))));
    }
    if (!ownedByUsOrRoot(link))
        return refuse(pReason, QStringLiteral("%1 belongs to another user").arg(rPath));
    struct stat target = link;
    // lstat describes a link itself, so the folder behind it needs stat; a dangling link fails
    // here.
    if (S_ISLNK(link.st_mode) && stat(native.constData(), &target) != 0)
        return refuse(pReason, QStringLiteral("%1: %2").arg(rPath, QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISDIR(target.st_mode))
        return refuse(pReason, QStringLiteral("%1 is not a folder").arg(rPath));
    if (!ownedByUsOrRoot(target))
        return refuse(pReason, QStringLiteral("%1 belongs to another user").arg(rPath));
    return true;
}
} // namespace

bool RecordFiles::makePrivatePath(const QString& rPath, QString* pReason)
{
    const QString absolute = QDir::cleanPath(QDir(rPath).absolutePath());
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString& part : parts)
    {
        // "/tmp/a" is checked as "/tmp", then "/tmp/a".
        current += QLatin1Char('/') + part;
        if (!checkComponent(current, pReason))
            return false;
    }
    return true;
}
