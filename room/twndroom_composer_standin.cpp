/*
 * Answers a call for the message composer with a log line.
 */
#include "room/twndroom.h"

#include "core/logger.h"

void TWndRoom::ShowMessageDialog(int type)
{
    CLogger::GetInstance()->LogInfo("message composer mode:%d is not available yet", type);
}
