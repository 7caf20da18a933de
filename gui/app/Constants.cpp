/*
 * Keeps one directory string in a function-local static, empty until the setter replaces it; the
 * getter returns a copy.
 */
#include "gui/app/Constants.h"

namespace
{
QString& storedApplicationDirectory()
{
    static QString s_directory;
    return s_directory;
}
} // namespace

QString AppConstants::applicationDirectory()
{
    return storedApplicationDirectory();
}

void AppConstants::setApplicationDirectory(const QString& rDirectory)
{
    storedApplicationDirectory() = rDirectory;
}
