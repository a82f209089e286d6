#pragma once
// The microphone indexes of a room: public microphones 1 to 3, the link
// beside each (4 to 6, the partner of public microphone n on n + 3), the
// private microphone 11 and the secret one 12. A request (14) names -1 for
// any free public microphone, 11 or 12 for the private kinds, 0 to leave.

namespace mic {

constexpr int kNone = 0;
constexpr int kAnyPublic = -1;
constexpr int kPublicFirst = 1;
constexpr int kPublicLast = 3;
constexpr int kLinkFirst = 4;
constexpr int kLinkLast = 6;
constexpr int kPublicCount = kPublicLast - kPublicFirst + 1;
constexpr int kPrivate = 11;
constexpr int kSecret = 12;

constexpr bool IsPublic(int index)
{
    return index >= kPublicFirst && index <= kPublicLast;
}

constexpr bool IsLink(int index)
{
    return index >= kLinkFirst && index <= kLinkLast;
}

// A panel slot: a public microphone or the link beside one.
constexpr bool IsPanel(int index)
{
    return IsPublic(index) || IsLink(index);
}

// The private or the secret microphone: a window of its own, not a panel slot.
constexpr bool IsPrivateKind(int index)
{
    return index == kPrivate || index == kSecret;
}

// The request that asks for a microphone of the kind of `index` (held, or
// asked for): any free public one for a public microphone, the same private
// kind for 11 and 12; 0 where none can be asked for (a link comes with an
// invitation only).
constexpr int RequestOfKind(int index)
{
    return IsPublic(index) || index == kAnyPublic ? kAnyPublic : IsPrivateKind(index) ? index : kNone;
}

// Whether a video shown on `shown` is the one of microphone `held`; a
// private window stands for either private kind.
constexpr bool SameMic(int shown, int held)
{
    return shown == held || (shown >= kPrivate && held >= kPrivate);
}

} // namespace mic
