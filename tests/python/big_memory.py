"""The free memory that decides whether a test of tensors past 2^31 one-byte elements runs."""


def available_bytes():
    """The memory the kernel says is available to a new process, in bytes (0 where it does not say)."""
    with open("/proc/meminfo") as info:
        for line in info:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) * 1024
    return 0
