#pragma once

#include <QString>

namespace RecordFiles
{
// Makes sure a folder that lies in a place other users can write (the
// temporary folder) is this user's own: missing folders are created with mode
// 0700, and a folder on the way that belongs to another user (planted there
// to catch our files) is refused. Folders of root are accepted. On refusal
// pReason, when given, says which folder and why.
bool makePrivatePath(const QString& rPath, QString* pReason = nullptr);
} // namespace RecordFiles
