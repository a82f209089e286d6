#pragma once
// The requests a room sent on its connection that the server may answer
// with an error (message 2), oldest first. Each leaves on its own answer:
// its success message, or the error that is the oldest unanswered request's
// that can draw that code; one whose success cannot be seen leaves after a
// short bound, so a late error is never taken for it. A request of an
// earlier link is never answered on a later one. GUI thread only.

#include <cstdint>
#include <optional>
#include <vector>

class RequestLedger {
public:
    struct Request {
        int type = 0;       // the request type (RequestType)
        uint32_t link = 0;  // WorkHandler::LinkSerial when it went out
        int target = 0;     // the member acted on (microphone, kick), else 0
        bool own = false;   // a request for the own microphone
        int64_t sentMs = 0; // monotonic time it went out
    };
    static constexpr int kUnseenAnswerMs = 5000;
    // The monotonic clock the times above are read on.
    static int64_t NowMs();

    // A request went out on `link` at `nowMs`.
    void Sent(int type, uint32_t link, int target, bool own, int64_t nowMs);
    // The success message of the oldest request of `type` for `target` on
    // `link` came: that request leaves. Its record, if one waited.
    std::optional<Request> Succeeded(int type, int target, uint32_t link);
    // The newest request of `type` for `target` on `link` is no longer
    // waited for: it leaves unanswered.
    void Forget(int type, int target, uint32_t link);
    // Error `code` came on `link` at `nowMs`: the oldest request still
    // unanswered that can draw it leaves, and is returned.
    std::optional<Request> Failed(int code, uint32_t link, int64_t nowMs);
    // A request for the own microphone waits on `link`.
    bool OwnWaitsOn(uint32_t link) const;
    // The types waiting, oldest first.
    std::vector<int> Waiting() const;
    // How long a request whose success cannot be seen waits for an error.
    static void SetUnseenAnswerLimit(int ms);

    // Whether a request of `type` can draw error `code`.
    static bool Draws(int type, int code);
    // Whether a request of `type` has a success message the room sees.
    static bool SuccessSeen(int type);

private:
    void DropStale(uint32_t link, int64_t nowMs);
    std::vector<Request> waiting;
};
