// Forced into the sources that include qpdf's headers, in the fuzz build
// only. clang 14 with libstdc++ 12 in C++20 mode rejects qpdf's JSON.hh: the
// defaulted destructor of JSON::JSON_array, inside the still incomplete class
// JSON, makes clang define ~vector<JSON> there to see whether it is constexpr
// (g++ waits). Declaring that destructor as an explicit specialization keeps
// clang from defining it early; it is defined, as libstdc++ does, once JSON
// is complete.
#pragma once

#include <vector>

class JSON;
template <>
constexpr std::vector<JSON, std::allocator<JSON>>::~vector() noexcept;

#include <qpdf/JSON.hh>

template <>
constexpr std::vector<JSON, std::allocator<JSON>>::~vector() noexcept {
    std::_Destroy(this->_M_impl._M_start, this->_M_impl._M_finish, this->_M_get_Tp_allocator());
}
