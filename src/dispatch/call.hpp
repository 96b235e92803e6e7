#pragma once
// One page call as a command handler sees it: the request, the application
// and the one answer. Argument readers name the command and the argument's
// key in their error texts, so a page learns which argument was wrong.
//
// A handler reads its arguments first and answers with the first reader
// error without running its body:
//
//   void acknowledgements_shown(dispatch::Call& call) {
//       auto open = call.arg<bool>("open");
//       if (!open) return call.fail(open.error());
//       acknowledgements::SHOWN.store(*open, std::memory_order_release);
//       call.ok();
//   }
//
// Several arguments are read at once, in the order given, with `args`:
//
//   auto args = call.args(dispatch::arg<bool>("open"), dispatch::optional_arg<bool>("focus"));
//   if (!args) return call.fail(args.error());
//   auto& [open, focus] = *args;  // bool, std::optional<bool>

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "shell/app.hpp"
#include "shell/body.hpp"
#include "shell/invoke.hpp"

namespace wynd::dispatch {

using shell::Json;

// The arguments `Call::args` reads, each as the Call member of its name
// reads it: its refusal is that member's, word for word.
template <class T>
struct Arg {
    using Value = T;
    std::string_view key;
};

template <class T>
struct OptionalArg {
    using Value = std::optional<T>;
    std::string_view key;
};

struct ChannelArg {
    using Value = shell::Channel;
    std::string_view key;
};

// A required argument read as T (see `Call::arg`).
template <class T>
constexpr Arg<T> arg(std::string_view key) {
    return {key};
}

// An optional argument: missing or null gives nullopt (see `Call::optional_arg`).
template <class T>
constexpr OptionalArg<T> optional_arg(std::string_view key) {
    return {key};
}

// A page channel named by the value of `key` (see `Call::channel`).
constexpr ChannelArg channel(std::string_view key) { return {key}; }

class Call {
public:
    Call(shell::AppHandle app, shell::Invoke invoke)
        : app_(std::move(app)), request_(std::move(invoke.request)), responder_(std::move(invoke.responder)) {}

    const shell::AppHandle& app() const { return app_; }
    const shell::InvokeRequest& request() const { return request_; }
    const std::string& command() const { return request_.command; }

    // --- arguments -----------------------------------------------------
    // A required key of the JSON argument object, read as T (bool, a
    // string, an integer type, double, a list of strings, Json, or a type
    // with a from_json reader). Each refusal names the argument and says
    // what it must be.
    template <class T>
    Result<T> arg(std::string_view key) const;

    // An optional key: missing or null gives nullopt.
    template <class T>
    Result<std::optional<T>> optional_arg(std::string_view key) const;

    // The members the page gave twice in one object of its arguments, as
    // JSON pointers into the argument object ("/items/0/cwd"); the argument
    // object holds the later value. Readers of records that refuse a
    // repeated key take these with the pointer of their argument ("/items").
    std::span<const std::string> repeated() const { return request_.repeated; }

    // The calling window's label (the window that holds the calling web view).
    Result<std::string> window_label() const;
    // The calling web view as a handle.
    Result<shell::WebviewWindow> window() const;

    // The page channel named by the value of `key` (for example `onProgress`).
    Result<shell::Channel> channel(std::string_view key) const;

    // The raw payload as bytes (see ipc::bytes_of); `what` names the payload.
    Result<shell::Bytes> bytes(std::string_view what) const;

    // Several arguments (dispatch::arg, dispatch::optional_arg,
    // dispatch::channel), read one after another in the order given: all
    // their values, or the refusal of the first one that fails; the ones
    // after it are not read.
    template <class... Readers>
    Result<std::tuple<typename Readers::Value...>> args(const Readers&... readers) const;

    // --- answering -----------------------------------------------------
    void ok(Json value = nullptr) { responder_.ok(std::move(value)); }
    void ok_bytes(shell::Bytes bytes) { responder_.ok_bytes(std::move(bytes)); }
    // A failure of one sentence (a JSON string for the page).
    void fail(std::string message) { responder_.err(std::move(message)); }
    // A failure record (`kind`, `message`, ...).
    void fail_record(Json record) { responder_.err_record(std::move(record)); }
    // The success value or the sentence of a result.
    void answer(Result<Json> result) {
        if (result) ok(std::move(*result));
        else fail(std::move(result.error()));
    }
    void answer(Status status) {
        if (status) ok();
        else fail(std::move(status.error()));
    }

    shell::Responder& responder() { return responder_; }
    bool answered() const { return responder_.answered(); }

private:
    // The member `key` of the argument object, nullptr when it is missing;
    // an error when the payload is not an object.
    Result<const Json*> member(std::string_view key) const;
    std::string wrong_type(std::string_view key, std::string_view expected) const;
    // "The argument {key} of the command {command} is not valid", without a
    // final stop.
    std::string not_valid(std::string_view key) const;
    std::string missing(std::string_view key) const;

    template <class T>
    Result<T> convert(std::string_view key, const Json& value) const;

    template <class T>
    Result<T> read(const Arg<T>& reader) const {
        return arg<T>(reader.key);
    }
    template <class T>
    Result<std::optional<T>> read(const OptionalArg<T>& reader) const {
        return optional_arg<T>(reader.key);
    }
    Result<shell::Channel> read(const ChannelArg& reader) const { return channel(reader.key); }

    // Reads one argument into `slot`; on a refusal keeps its sentence in
    // `failure` and gives false.
    template <class Reader>
    bool read_into(std::optional<typename Reader::Value>& slot, const Reader& reader, std::string& failure) const {
        auto value = read(reader);
        if (!value) {
            failure = std::move(value.error());
            return false;
        }
        slot.emplace(std::move(*value));
        return true;
    }

    shell::AppHandle app_;
    shell::InvokeRequest request_;
    shell::Responder responder_;
};

template <class T>
Result<T> Call::convert(std::string_view key, const Json& value) const {
    if constexpr (std::is_same_v<T, Json>) {
        return value;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) return base::fail(wrong_type(key, "a boolean"));
        return value.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) return base::fail(wrong_type(key, "a text"));
        return value.get<std::string>();
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0))
            return base::fail(wrong_type(key, "a whole number that is not negative"));
        auto number = value.get<std::uint64_t>();
        if (number > std::numeric_limits<T>::max()) return base::fail(wrong_type(key, "a smaller whole number"));
        return static_cast<T>(number);
    } else if constexpr (std::is_integral_v<T>) {
        if (!value.is_number_integer()) return base::fail(wrong_type(key, "a whole number"));
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            return base::fail(wrong_type(key, "a smaller whole number"));
        auto number = value.get<std::int64_t>();
        if (number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max())
            return base::fail(wrong_type(key, "a smaller whole number"));
        return static_cast<T>(number);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!value.is_number()) return base::fail(wrong_type(key, "a number"));
        return value.get<T>();
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        if (!value.is_array()) return base::fail(wrong_type(key, "an array of texts"));
        std::vector<std::string> texts;
        texts.reserve(value.size());
        for (const auto& entry : value) {
            if (!entry.is_string()) return base::fail(wrong_type(key, "an array of texts"));
            texts.push_back(entry.get<std::string>());
        }
        return texts;
    } else {
        // A record with a reader of its own (from_json), whose refusal says
        // what was wrong. The JSON library's own texts are for programmers
        // and stay out of the sentence.
        try {
            return value.get<T>();
        } catch (const nlohmann::json::exception&) {
            return base::fail(not_valid(key) + ".");
        } catch (const std::exception& error) {
            return base::fail(not_valid(key) + ": " + error.what());
        }
    }
}

template <class T>
Result<T> Call::arg(std::string_view key) const {
    auto found = member(key);
    if (!found) return base::fail(found.error());
    if (*found == nullptr) return base::fail(missing(key));
    return convert<T>(key, **found);
}

template <class... Readers>
Result<std::tuple<typename Readers::Value...>> Call::args(const Readers&... readers) const {
    // Slots rather than values: a value type need not have a default, and
    // only a complete read builds the tuple.
    std::tuple<std::optional<typename Readers::Value>...> slots;
    const std::tuple<const Readers&...> wanted(readers...);
    std::string failure;
    // && stops at the first refusal, so the readers after it do not run.
    const bool complete = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return (read_into(std::get<I>(slots), std::get<I>(wanted), failure) && ...);
    }(std::index_sequence_for<Readers...>{});
    if (!complete) return base::fail(std::move(failure));
    return std::apply(
        [](auto&... slot) { return std::tuple<typename Readers::Value...>(std::move(*slot)...); }, slots);
}

template <class T>
Result<std::optional<T>> Call::optional_arg(std::string_view key) const {
    auto found = member(key);
    if (!found) return base::fail(found.error());
    if (*found == nullptr || (*found)->is_null()) return std::optional<T>();
    auto value = convert<T>(key, **found);
    if (!value) return base::fail(value.error());
    return std::optional<T>(std::move(*value));
}

}  // namespace wynd::dispatch
