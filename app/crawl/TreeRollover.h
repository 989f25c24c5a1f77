#pragma once
// Moves a full image tree's files out of the target folder into a folder
// named by a date stamp inside it, in this order: the tree list file is
// moved, the link list files ("*.List") are copied, the GIF and JPEG
// pictures ("*.gif", "*.jp*") are moved. Names match without regard to
// letter case, as they always have.
#include <QString>

namespace crawl {

// `targetFolder` ends with the separator. Returns false when the dated
// folder cannot be created; the files then stay where they are.
bool RollOverTargetFolder(const QString& targetFolder, const QString& stamp);

} // namespace crawl
