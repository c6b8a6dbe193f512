// Least privilege: root (or CAP_SYS_RAWIO) is needed only to open the port
// device. Right after that, whatever the ports, a privileged process gives
// up its rights for good to the user who started it: SUDO_UID/SUDO_GID under
// sudo, the real ids of a set-uid start. Supplementary groups, gid, then
// uid; no capability left; then it checks that the drop took.
#pragma once

#include <functional>

namespace korva {

enum class Privilege {
  Unprivileged,  // nothing to give up
  Dropped,       // now the starting user's, for good
  KeptRoot,      // plain root with nobody to drop to
};

// Whether the process holds rights its user may not have: root, ids that
// differ from the real ones (set-uid, set-gid), or any capability.
bool holdsPrivileges();

// Ends the program (ProgramExit, code 1) with one line when the user to drop
// to is malformed or the drop fails or does not take. SUDO_UID/SUDO_GID are
// believed only when root started the program: in a set-uid start they come
// from the user.
Privilege dropPrivileges(const std::function<const char*(const char*)>& getenv);

}  // namespace korva
