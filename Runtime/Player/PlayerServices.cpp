/*
 * Holds the player's single service table, its entries null at load.
 */
#include "Runtime/Player/PlayerServices.h"

namespace
{
PlayerServices s_PlayerServices = {};
}

PlayerServices& GetPlayerServices()
{
    return s_PlayerServices;
}
