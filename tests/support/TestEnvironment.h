#pragma once
// Every test process runs in a private temporary home: HOME, the XDG folders
// and TARNWELL_REGISTRY point into it, so no test touches the user's files.
#include <QString>

namespace testsupport {

// Creates the private home and sets the variables; call before any Qt
// application object exists. Returns the home folder (no trailing separator).
QString SetUpPrivateHome();
// The private home of this process.
QString PrivateHome();
// The registry database file of this process.
QString RegistryPath();
// Points TARNWELL_REGISTRY at a new, empty database file in the private home
// (so a test starts from no settings at all) and returns its path.
QString UseFreshRegistry();

} // namespace testsupport
