#pragma once
// Handing attachment references to a conversation of the runtime: held files
// as a JSON list of paths (the runtime reads them itself), pasted data as one
// multipart/form-data upload.

#include <expected>
#include <string>
#include <vector>

#include "exchange/native_attachments/references.hpp"

namespace wynd::shell {
class AppHandle;
}

namespace wynd::native_attachments {

// One pasted item of an upload.
struct Upload {
    std::string name;
    std::string type;
    std::string bytes;
};

struct Multipart {
    std::string content_type;
    std::string body;
};

// The multipart body of `items`, each item's bytes released once appended.
// "Attachments are unavailable." when no boundary can be made.
Result<Multipart> multipart(std::vector<Upload> items);

// Appends the elements of the answer's `files` and `errors` arrays.
void merge(const Json& answer, Json& files, Json& errors);

// Whether a conversation id may go into the route: 1 to 128 ASCII letters,
// digits, "_" or "-".
bool valid_conversation(std::string_view id);

// The upload of `references` for `window`, after the page check: takes every
// reference, posts what remains to the runtime and answers
// {errors, files, refused}. Blocks until the runtime answered.
std::expected<Json, AttachFailure> attach(const shell::AppHandle& app, const std::string& window,
                                          const std::string& conversation,
                                          const std::vector<std::string>& references);

}  // namespace wynd::native_attachments
