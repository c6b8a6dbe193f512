/*
 * Gives up root, set-id and capability rights for good, then reads the process state back to see
 * that they are gone. dropPrivileges picks the target: the user named by sudo when both real and
 * effective uid are 0, otherwise the real ids. Both ways go through dropTo, whose order of calls
 * matters. A refused id change or a failed check throws ProgramExit, so Dropped is returned only
 * once the check has passed.
 */
#include "platform/os/privileges.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/program_exit.h"

namespace korva {

namespace {

constexpr int EXIT_REFUSED = 1;

struct User {
  uid_t uid;
  gid_t gid;
};

struct Capabilities {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

// Version 3 of the interface spreads each set over two 32-bit words, so both are looked at. A
// failed capget answers false, which makes callers act as if rights remained.
bool noCapabilityLeft() {
  Capabilities c;
  if (syscall(SYS_capget, &c.header, c.data) != 0) return false;
  return std::all_of(std::begin(c.data), std::end(c.data), [](const auto& d) {
    return d.effective == 0 && d.permitted == 0 && d.inheritable == 0;
  });
}

// Empty sets are always allowed: a process may give up what it holds.
int clearCapabilities() {
  Capabilities c;
  // The result can be ignored: the kernel also lowers an ambient capability when capset takes it
  // out of the permitted or inheritable set.
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  return syscall(SYS_capset, &c.header, c.data) == 0 ? 0 : errno;
}

std::string describe(const User& user) {
  return "l'utilisateur " + std::to_string(user.uid) + " (groupe " + std::to_string(user.gid) + ")";
}

[[noreturn]] void refuseDrop(const User& user, const std::string& reason) {
  throw ProgramExit{EXIT_REFUSED,
                    "KORVA: impossible de céder les droits à " + describe(user) + " : " + reason};
}

// The whole text must be digits: "1000x" stops at the x, short of the end, and "-1" is refused
// since from_chars takes no sign for an unsigned type. With 32-bit ids 4294967294 is the highest
// accepted.
template <typename Id>
Id idFrom(const char* variable, const char* text) {
  const std::string_view v(text);
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), value);
  // -1 stands for "no change" in the calls that set ids.
  if (v.empty() || error != std::errc{} || end != v.data() + v.size() ||
      value >= static_cast<unsigned long>(static_cast<Id>(-1)))
    throw ProgramExit{EXIT_REFUSED, std::string(variable) + "=" + text +
                                        ": un numéro d'utilisateur ou de groupe est attendu"};
  return static_cast<Id>(value);
}

// The user sudo names; nullopt when it names nobody (or root itself).
std::optional<User> sudoUser(const std::function<const char*(const char*)>& getenv) {
  const char* uid = getenv("SUDO_UID");
  if (uid == nullptr || *uid == '\0') return std::nullopt;
  const char* gid = getenv("SUDO_GID");
  if (gid == nullptr || *gid == '\0')
    throw ProgramExit{EXIT_REFUSED, "SUDO_GID: absent à côté de SUDO_UID=" + std::string(uid)};
  // Both numbers are parsed before the root test, so a malformed SUDO_GID ends the program even
  // beside SUDO_UID=0.
  User user{idFrom<uid_t>("SUDO_UID", uid), idFrom<gid_t>("SUDO_GID", gid)};
  if (user.uid == 0) return std::nullopt;
  return user;
}

// The user's own groups as the group database has them; only the primary
// group when the user is not in it.
std::vector<gid_t> groupsOf(const User& user) {
  const passwd* entry = getpwuid(user.uid);
  if (entry == nullptr) return {user.gid};
  // A first guess. When it is too small, getgrouplist returns -1 and puts the number needed in
  // count: with 40 groups the vector grows to 40 and the second call fills it. The last resize
  // trims unused places.
  int count = 16;
  std::vector<gid_t> groups(count);
  while (getgrouplist(entry->pw_name, user.gid, groups.data(), &count) < 0) groups.resize(count);
  groups.resize(count);
  return groups;
}

struct Identity {
  uid_t realUid, effectiveUid, savedUid;
  gid_t realGid, effectiveGid, savedGid;
  bool setId() const {
    // The saved ids count too, because a process may switch its effective id back to a saved one.
    return effectiveUid != realUid || savedUid != realUid || effectiveGid != realGid ||
           savedGid != realGid;
  }
};

Identity currentIdentity() {
  Identity self{};
  getresuid(&self.realUid, &self.effectiveUid, &self.savedUid);
  getresgid(&self.realGid, &self.effectiveGid, &self.savedGid);
  return self;
}

bool idsAre(const User& user) {
  uid_t r, e, s;
  gid_t rg, eg, sg;
  if (getresuid(&r, &e, &s) != 0 || getresgid(&rg, &eg, &sg) != 0) return false;
  return r == user.uid && e == user.uid && s == user.uid && rg == user.gid && eg == user.gid &&
         sg == user.gid;
}

// Compared as sets, since order and repeats carry no meaning: {1000, 27, 27} equals {27, 1000}.
bool groupsAre(std::vector<gid_t> expected) {
  const int count = getgroups(0, nullptr);
  if (count < 0) return false;
  std::vector<gid_t> groups(count);
  if (getgroups(count, groups.data()) != count) return false;
  std::sort(groups.begin(), groups.end());
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  return groups == expected;
}

// Under sudo the groups become the user's; a set-uid start never left them.
void dropTo(const User& user, bool setGroups) {
  std::vector<gid_t> groups;
  if (setGroups) {
    groups = groupsOf(user);
    if (setgroups(groups.size(), groups.data()) != 0)
      refuseDrop(user, std::string("setgroups : ") + std::strerror(errno));
  }
  // Groups and gid change while the uid still gives the right to do so; after setresuid that right
  // may be gone. Setting real, effective and saved ids together leaves no old id to return to.
  if (setresgid(user.gid, user.gid, user.gid) != 0)
    refuseDrop(user, std::string("setresgid : ") + std::strerror(errno));
  if (setresuid(user.uid, user.uid, user.uid) != 0)
    refuseDrop(user, std::string("setresuid : ") + std::strerror(errno));
  // Needed on its own: a process started with capabilities but no differing uid would keep them
  // through setresuid.
  if (const int error = clearCapabilities())
    refuseDrop(user, std::string("capset : ") + std::strerror(error));
  // Without setGroups the groups vector is empty and says nothing about the process, so it is not
  // compared.
  if (!idsAre(user) || (setGroups && !groupsAre(groups)) || !noCapabilityLeft())
    refuseDrop(user, "les droits sont restés après l'abandon");
}

}  // namespace

bool holdsPrivileges() {
  const Identity self = currentIdentity();
  return self.effectiveUid == 0 || self.setId() || !noCapabilityLeft();
}

Privilege dropPrivileges(const std::function<const char*(const char*)>& getenv) {
  const Identity self = currentIdentity();
  // A set-uid root program started by user 1000 has effective uid 0 but real uid 1000, so it
  // passes this branch by and drops to 1000 without reading the environment.
  if (self.effectiveUid == 0 && self.realUid == 0) {
    const std::optional<User> user = sudoUser(getenv);
    if (!user) return Privilege::KeptRoot;
    dropTo(*user, true);
    return Privilege::Dropped;
  }
  // A set-uid or set-gid start, or one with capabilities, goes back to the
  // real ids; its groups are the user's own already.
  if (!self.setId() && noCapabilityLeft()) return Privilege::Unprivileged;
  dropTo({self.realUid, self.realGid}, false);
  return Privilege::Dropped;
}

}  // namespace korva
