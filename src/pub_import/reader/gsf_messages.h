// libgsf reports what it finds wrong in a compound file ("Invalid metabat
// item ...") through GLib's log, which prints to standard error unless told
// otherwise. While a GsfMessages lives, the libgsf messages of the calling
// thread are collected in it, for the cause of a failure; outside one they
// are dropped. Nothing of libgsf's reaches standard error.
#pragma once

#include <string>

namespace hm::pub_detail {

class GsfMessages {
public:
    GsfMessages();
    ~GsfMessages();
    GsfMessages(const GsfMessages&) = delete;
    GsfMessages& operator=(const GsfMessages&) = delete;

    // The messages so far, joined with "; " (the first few only).
    const std::string& text() const { return text_; }
    void add(const char* message);

private:
    std::string text_;
    int count_ = 0;
    GsfMessages* outer_ = nullptr;
};

// `first`, then ": " and the collected messages when there are any.
std::string with_messages(std::string first, const GsfMessages& messages);

}  // namespace hm::pub_detail
