#pragma once
// What CPLevelParts and CPPlayerParts share: each of their readers takes the whole as a
// reference, a pointer, a unique pointer or a counted handle to one, const or not, and reaches
// the part through the object behind it. A const whole gives a const part.

#include <type_traits>

namespace partsaccess {

template <typename Whole, typename Arg>
auto& Behind(Arg& arg) {
    if constexpr (std::is_base_of_v<Whole, std::remove_const_t<Arg>>) {
        return static_cast<std::conditional_t<std::is_const_v<Arg>, const Whole&, Whole&>>(arg);
    } else {
        return Behind<Whole>(*arg);
    }
}

} // namespace partsaccess
