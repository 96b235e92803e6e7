#pragma once
// The headless desktop's privacy model: the answers the system would give
// about Screen Recording, Accessibility, the frontmost application and
// Automation, held as state that tests set in-process or through the control
// socket (privacy.cpp lists the operations). It starts as a desktop without
// privacy controls (everything allowed, no target running) and counts the
// prompts it was asked to show, so a test can tell whether one appeared.
//
// Every member may be called from any thread.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/privacy.hpp"

namespace wynd::headless {

class HeadlessPrivacy final : public platform::Privacy {
public:
    // What the probe answers when it is started: an answer at once, or
    // nothing until the test completes it (`held`).
    struct ProbeBehaviour {
        std::optional<platform::ProbeAnswer> answer = platform::ProbeContent{};  // nullopt: held
    };

    ~HeadlessPrivacy() override;

    // --- platform::Privacy ---
    bool screen_capture_allowed() override;
    bool request_screen_capture() override;
    void probe_screen_capture(std::function<void(platform::ProbeAnswer)> completion) override;
    bool accessibility_trusted() override;
    bool prompt_accessibility() override;
    std::optional<std::string> frontmost_bundle_identifier() override;
    // An asking check of a target whose status is "the user has not been
    // asked" (-1744) waits until `answer_automation` gives its answer.
    std::int32_t automation_permission(std::string_view bundle_identifier, bool ask) override;

    // --- the model ---
    void set_screen_capture_allowed(bool allowed);
    // What the older systems' request answers; a true answer also allows
    // capture from then on.
    void set_legacy_answer(bool granted);
    void set_probe(ProbeBehaviour behaviour);
    // Completes every probe held so far with `answer`, `times` times each
    // (the system may call a completion more than once). Answers how many
    // were held.
    std::size_t complete_probes(const platform::ProbeAnswer& answer, int times = 1);
    void set_accessibility_trusted(bool trusted);
    // What the Accessibility alert answers; true also trusts the process.
    void set_prompt_answer(bool trusted);
    void set_frontmost(std::optional<std::string> bundle_identifier);
    void set_automation(const std::string& bundle_identifier, std::int32_t status);
    // The user answers the consent prompt of `bundle_identifier`: sets its
    // status and releases the asking checks waiting for it.
    void answer_automation(const std::string& bundle_identifier, std::int32_t status);

    // What the application asked for so far.
    struct Counts {
        int legacy_requests = 0;
        int probes = 0;
        int accessibility_prompts = 0;
        int automation_prompts = 0;   // asking checks that waited for the user
        int automation_waiting = 0;   // asking checks waiting now
        int frontmost_queries = 0;    // questions for the frontmost application
    };
    Counts counts() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool screen_capture_ = true;
    bool legacy_answer_ = true;
    ProbeBehaviour probe_;
    std::vector<std::function<void(platform::ProbeAnswer)>> held_;
    bool trusted_ = true;
    bool prompt_answer_ = true;
    std::optional<std::string> frontmost_;
    std::map<std::string, std::int32_t, std::less<>> automation_;
    Counts counts_;
    bool ending_ = false;
};

}  // namespace wynd::headless
