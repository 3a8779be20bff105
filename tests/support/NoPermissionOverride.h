#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace test {

// While it lives, file permissions bind the calling thread even when it runs as root:
// the capabilities that override them leave its effective set, and come back after.
class NoPermissionOverride {
public:
    NoPermissionOverride()
    {
        saved_ = ::syscall(SYS_capget, &header_, held_) == 0;
        if (!saved_)
            return;
        __user_cap_data_struct lowered[2] = {held_[0], held_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &header_, lowered);
    }
    ~NoPermissionOverride()
    {
        if (saved_)
            ::syscall(SYS_capset, &header_, held_);
    }
    NoPermissionOverride(const NoPermissionOverride&) = delete;
    NoPermissionOverride& operator=(const NoPermissionOverride&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct held_[2] = {};
    bool saved_ = false;
};

} // namespace test
