/*
 * Finds the row of a message id in a 256-slot index built on the first call; being a
 * function-local static, it is built once even when threads race.
 */
#include "connection/dispatch.h"

#include "core/logger.h"

#include <array>

const DispatchRow* FindDispatchRow(int id)
{
    static const std::array<const DispatchRow*, 256> index = [] {
        std::array<const DispatchRow*, 256> rows {};
        // The index keeps addresses of rows, so the table must not change afterwards.
        for (const DispatchRow& row : DispatchRows()) {
            if (row.id < 0 || row.id > 255 || !row.decode)
                continue;
            if (rows[size_t(row.id)])
                CLogger::GetInstance()->Log(LogLevel::Error, "dispatch: second row for mainid:%d ignored", row.id);
            else
                rows[size_t(row.id)] = &row;
        }
        return rows;
    }();
    return id >= 0 && id <= 255 ? index[size_t(id)] : nullptr;
}
