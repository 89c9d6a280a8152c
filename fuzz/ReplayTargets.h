#pragma once
// The fuzz targets of the test build's replay program, by name (the table is written by
// fuzz/CMakeLists.txt); it ends with an entry whose name is null.

#include <cstddef>
#include <cstdint>

struct ReplayTarget {
    const char* name;
    int (*run)(const std::uint8_t* data, std::size_t size);
};

extern const ReplayTarget kReplayTargets[];
