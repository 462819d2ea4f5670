#pragma once
// Root passes permission bits through its capabilities CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH, and the CI runs the tests as root. A test of a folder that cannot be
// entered drops both from its thread's effective set for its scope, so that the bits count
// as they do for everyone else; without root there is nothing to drop.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <stdexcept>

class WithoutPermissionOverride {
 public:
  WithoutPermissionOverride() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) throw std::runtime_error("capget failed");
    __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
    dropped[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
    if (::syscall(SYS_capset, &header_, dropped) != 0) throw std::runtime_error("capset failed");
  }
  // Raising what stays permitted cannot fail.
  ~WithoutPermissionOverride() { (void)::syscall(SYS_capset, &header_, saved_); }
  WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
  WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
};
