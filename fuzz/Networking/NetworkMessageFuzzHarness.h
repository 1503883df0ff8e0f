#pragma once
// Network messages as peers send them, for the fuzz target and its replay
// test: a network manager set up as a server with two players or as a client
// of a server, with network views and a master-server interface, takes
// packets from several peers into its kit peer's receive queue and runs its
// updates.
//
// Input: [setup u8] then records [sender u8][length u16 big-endian][bytes]
// until the input ends (a last record longer than what remains takes the rest).
//   setup bit 0: a client of the first peer (else a server whose players are
//                the first and second peers)
//         bit 1: the manager goes through the proxy (sixth peer)
//         bit 2: the punchthrough plug-in is attached, the fifth peer its facilitator
//         bit 3: an internal connect waits for a pong
//   sender % 6: 0 the first peer, 1 the second (on a client a peer that is
//               not the server), 2 the master server, 3 a connected peer that
//               is no player, 4 the facilitator, 5 the proxy
//   sender bit 7: the bytes come as a notice of the kit's (what the kit or a
//               plug-in hands on) rather than as the connection's data. The
//               master's records always do, into the interface's query peer,
//               as its database plug-in hands on the answers it asked for.
// Then the manager runs two updates a second apart and the interface one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct NetworkFuzzOutcome
{
    bool client = false;    // the set-up made a client
    int peerType = 0;       // after the records
    int players = 0;
    size_t hosts = 0;       // entries of the interface's host list
    size_t records = 0;     // records delivered
    std::string violation;  // what went wrong, empty when everything held
};

// Sets up, delivers the records, runs the updates and destroys every object
// again; the log is captured meanwhile. The object model starts with the
// first input and stays until EndNetworkMessageFuzzing.
NetworkFuzzOutcome RunNetworkMessages(const uint8_t* data, size_t size);
void EndNetworkMessageFuzzing();

// Inputs of the messages each role sends in a session (handshakes, states,
// calls, relayed messages, master answers), for the corpus.
std::vector<std::vector<uint8_t>> MakeNetworkMessageSeeds();
