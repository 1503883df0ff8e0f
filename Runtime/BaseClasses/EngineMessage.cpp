/*
 * Expands the message table twice, first into the descriptor globals and then into an array of
 * their addresses, so the list and its count follow the table and a new record needs no edit here.
 */
#include "Runtime/BaseClasses/EngineMessage.h"

#define VELMO_DEFINE_ENGINE_MESSAGE(name, parameter, scriptType, options) \
    EngineMessage k##name = {#name, scriptType, -1, parameter, options};
VELMO_ENGINE_MESSAGES(VELMO_DEFINE_ENGINE_MESSAGE)
#undef VELMO_DEFINE_ENGINE_MESSAGE

namespace
{
#define VELMO_LIST_ENGINE_MESSAGE(name, parameter, scriptType, options) &k##name,
EngineMessage* const kEngineMessageList[] = {VELMO_ENGINE_MESSAGES(VELMO_LIST_ENGINE_MESSAGE)};
#undef VELMO_LIST_ENGINE_MESSAGE
}

int GetEngineMessageCount()
{
    return static_cast<int>(sizeof(kEngineMessageList) / sizeof(kEngineMessageList[0]));
}

EngineMessage* const* GetEngineMessageList()
{
    return kEngineMessageList;
}
