// The app context's copy of the latest lottery announcement.
#include "core/tdatawork.h"

#include <cstring>

static_assert(TDataWork::kRollRecordSize == 260, "roll.mbb holds one 260-byte record");

void TDataWork::SetRollRecord(const char* record)
{
    std::memset(lotteryLine, 0, sizeof(lotteryLine));
    if (record)
        std::memcpy(lotteryLine, record, sizeof(lotteryLine));
}

void TDataWork::GetRollRecord(char* out) const
{
    if (out)
        std::memcpy(out, lotteryLine, sizeof(lotteryLine));
}
