// Forced into every C++ source of a clang build (the sanitizer and fuzz
// build). clang 14 with libstdc++ 12 in C++20 mode rejects qpdf's JSON.hh: the
// defaulted destructor of JSON::JSON_array, inside the still incomplete class
// JSON, makes clang define ~vector<JSON> there to see whether it is constexpr
// (g++ waits). Declaring that destructor as an explicit specialization keeps
// clang from defining it early; it is defined, as libstdc++ does, once JSON
// is complete.
#pragma once

// Every C++ file gets this header, so qpdf's own choice must be made here.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif

#include <vector>

class JSON;
template <>
constexpr std::vector<JSON, std::allocator<JSON>>::~vector() noexcept;

#include <qpdf/JSON.hh>

template <>
constexpr std::vector<JSON, std::allocator<JSON>>::~vector() noexcept {
    std::_Destroy(this->_M_impl._M_start, this->_M_impl._M_finish, this->_M_get_Tp_allocator());
}
