/*
 * Matches the server's answers to the requests still waiting, which are kept in one vector in the
 * order they were sent. Sent appends, Succeeded and Failed take out the oldest match, and Forget
 * the newest. Sent and Failed first drop the entries of other links and those past their time
 * limit, so the link passed in must be the current one.
 */
#include "room/requestledger.h"

#include "connection/workhandler.h"

#include <algorithm>
#include <chrono>

namespace {

// One limit for all ledgers, not one for each room.
int unseenAnswerMs = RequestLedger::kUnseenAnswerMs;
// Requests answered by nothing at all (a server that drops them) go past this.
constexpr size_t kMostWaiting = 32;

} // namespace

int64_t RequestLedger::NowMs()
{
    // The steady clock does not jump when the system time is set, so the age of a request stays
    // right.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RequestLedger::SetUnseenAnswerLimit(int ms)
{
    unseenAnswerMs = ms;
}

bool RequestLedger::Draws(int type, int code)
{
    switch (code) {
    case 2017: // failed
    case 2022:
    case 2031:
        return type == kReqMic;
    case 2020: // already on a microphone
    case 2021: // taken by another
    case 2023: // not on a microphone
        return type == kReqMic || type == kReqRequestLink || type == kReqLinkAnswer;
    default: // refused, not in the room, and any other: whatever was asked
        return true;
    }
}

bool RequestLedger::SuccessSeen(int type)
{
    switch (type) {
    case kReqMic:        // the member's microphone message (15)
    case kReqKickout:    // the member's kick or exit (8, 18)
    case kReqChatMsg:    // the own line back (9)
    case kReqRoomNotify: // the own notice back (10)
    case kReqRoomSpeak:  // the own speaker text back (11)
    case kReqTradeGift:  // the own gift back (12)
        return true;
    default:
        return false;
    }
}

void RequestLedger::DropStale(uint32_t link, int64_t nowMs)
{
    // With the default limit, an entry without a visible success stays at an age of 5000 ms and
    // goes at 5001. Age alone does not remove one whose success can be seen.
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                 [&](const Request& r) {
                                     return r.link != link
                                            || (!SuccessSeen(r.type) && nowMs - r.sentMs > unseenAnswerMs);
                                 }),
                  waiting.end());
}

void RequestLedger::Sent(int type, uint32_t link, int target, bool own, int64_t nowMs)
{
    DropStale(link, nowMs);
    // When 32 are waiting, the oldest makes room, whatever its type.
    if (waiting.size() >= kMostWaiting)
        waiting.erase(waiting.begin());
    waiting.push_back({type, link, target, own, nowMs});
}

std::optional<RequestLedger::Request> RequestLedger::Succeeded(int type, int target, uint32_t link)
{
    const auto found = std::find_if(waiting.begin(), waiting.end(), [&](const Request& r) {
        return r.type == type && r.target == target && r.link == link;
    });
    if (found == waiting.end())
        return std::nullopt;
    const Request done = *found;
    waiting.erase(found);
    return done;
}

void RequestLedger::Forget(int type, int target, uint32_t link)
{
    const auto found = std::find_if(waiting.rbegin(), waiting.rend(), [&](const Request& r) {
        return r.type == type && r.target == target && r.link == link;
    });
    // base() points one element past the one a reverse iterator stands on, so the iterator is
    // advanced first and the found element itself is erased.
    if (found != waiting.rend())
        waiting.erase(std::next(found).base());
}

std::optional<RequestLedger::Request> RequestLedger::Failed(int code, uint32_t link, int64_t nowMs)
{
    DropStale(link, nowMs);
    // With a chat line and then a microphone request waiting, error 2020 passes over the chat
    // line, which cannot draw it, and takes the microphone request.
    const auto found =
        std::find_if(waiting.begin(), waiting.end(), [&](const Request& r) { return Draws(r.type, code); });
    if (found == waiting.end())
        return std::nullopt;
    const Request done = *found;
    waiting.erase(found);
    return done;
}

bool RequestLedger::OwnWaitsOn(uint32_t link) const
{
    return std::any_of(waiting.begin(), waiting.end(),
                       [link](const Request& r) { return r.own && r.link == link; });
}

std::vector<int> RequestLedger::Waiting() const
{
    std::vector<int> types;
    for (const Request& r : waiting)
        types.push_back(r.type);
    return types;
}
