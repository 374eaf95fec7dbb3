/*
 * Routes libgsf's log output to the innermost GsfMessages alive on the calling thread. The
 * constructor installs the process-wide handlers once and makes the object current; the destructor
 * puts the outer one back, so objects must end in reverse order on the thread that made them.
 * with_messages then adds what was gathered to a cause.
 */
#include "pub_import/reader/gsf_messages.h"

#include <glib.h>

#include <mutex>

namespace hm::pub_detail {

namespace {

constexpr int MAX_MESSAGES = 4;

thread_local GsfMessages* t_current = nullptr;

void collect(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    if (t_current && message) t_current->add(message);
}

// The domains libgsf's compound-file reader logs under.
void install_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
        for (const char* domain : {"libgsf", "libgsf:msole"}) g_log_set_handler(domain, levels, collect, nullptr);
    });
}

}  // namespace

GsfMessages::GsfMessages() : outer_(t_current) {
    install_handlers();
    t_current = this;
}

GsfMessages::~GsfMessages() { t_current = outer_; }

void GsfMessages::add(const char* message) {
    // Counted even when dropped: the first four messages are kept, a fifth changes nothing in the
    // text.
    if (count_++ >= MAX_MESSAGES) return;
    if (!text_.empty()) text_ += "; ";
    text_ += message;
}

std::string with_messages(std::string first, const GsfMessages& messages) {
    if (!messages.text().empty()) first += (first.empty() ? "" : ": ") + messages.text();
    return first;
}

}  // namespace hm::pub_detail
