/*
 * Decides by type number whether a chat text may pass, matching it against exact patterns and
 * changing nothing.
 */
#include "tools/platformserver/chatcontent.h"

namespace platform_chat {

namespace {

// The client's "chat_flower" words, whose pictures the rooms show.
const char* const kColourWords[] = {"baobeiqinqin", "jiayou",  "maogepaopao", "niuniuniu", "papapa",
                                    "sahua",        "taibangle", "haoting",   "meinvwa",   "zailaiyishou"};

bool IsFace(char c)
{
    return c >= '1' && c <= '6';
}

} // namespace

bool ChatContentAllowed(int type, const std::string& text)
{
    // The length is tested first, so the three reads stay in range. "3,6" passes; "0,6" and "3,10"
    // do not.
    if (type == 12)
        return text.size() == 3 && IsFace(text[0]) && text[1] == ',' && IsFace(text[2]);
    if (type == 13) {
        for (const char* word : kColourWords) {
            if (text == std::string(word) + ".gif")
                return true;
        }
        return false;
    }
    return true;
}

} // namespace platform_chat
