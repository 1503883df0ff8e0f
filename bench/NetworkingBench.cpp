// The state packer writing transform states against a hand-written bit
// writer emitting the same bits; a loopback round trip through the
// networking kit against raw ENet; a received 4-parameter C# remote call
// (the kit's call packet handled as the manager does: view, group, relay
// rules, method look-up, parameters read, invocation) 10,000 times against
// the same method called through the invocation layer with the same
// arguments; and one state pass of 50 and of 500 moving transform views to 8
// clients against a plain loop packing and sending the same states.
// Compare medians of interleaved repetitions:
//   NetworkingBench --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <enet/enet.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "Platform/NetKit/BitStream.h"
#include "Platform/NetKit/Peer.h"
#include "Platform/NetKit/TextCoder.h"
#include "bench/ScriptHostBenchEngine.h"
#include "Runtime/GameObjects/AddComponent.h"
#include "Runtime/GameObjects/GameObject.h"
#include "Runtime/GameObjects/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Networking/NetworkManager.h"
#include "Runtime/Networking/StatePacker.h"
#include "Runtime/ScriptHost/ScriptBehaviour.h"
#include "Runtime/Scripting/ScriptingLookup.h"

namespace
{
constexpr int kStates = 1000;
// A value that moved by this much or less counts as unchanged and costs one bit.
constexpr float kMaxDelta = 1e-5f;

// RecordOf copies these members as 12 and 16 raw bytes, which relies on three and four tightly
// packed floats.
struct TransformState
{
    Vector3f position;
    Quaternionf rotation;
};

std::vector<TransformState> MakeStates(float offset)
{
    // The offset reaches only position.x and rotation.z. Against the states made with offset 0,
    // those made with 1 therefore differ in two of seven values, and the other five stay equal.
    std::vector<TransformState> states(kStates);
    for (int i = 0; i < kStates; ++i)
    {
        states[size_t(i)].position = Vector3f(float(i) + offset, 2.0f * float(i), -float(i));
        states[size_t(i)].rotation = Quaternionf(0.0f, 0.0f, offset, 1.0f);
    }
    return states;
}

// The previous record of the states (7 floats each, host order).
StateRecord RecordOf(const std::vector<TransformState>& states)
{
    // Each state takes 28 bytes, 12 of position and then 16 of rotation, so 1000 states make a
    // record of 28,000 bytes. The order must be the one in which the values are serialised,
    // because old and new values are matched by place.
    StateRecord record(states.size() * 28);
    for (size_t i = 0; i < states.size(); ++i)
    {
        std::memcpy(record.data() + i * 28, &states[i].position, 12);
        std::memcpy(record.data() + i * 28 + 12, &states[i].rotation, 16);
    }
    return record;
}

void StatePackerTransforms(benchmark::State& state)
{
    // Argument 0 packs states equal to the previous record, argument 1 states with two changed
    // values each.
    const bool changed = state.range(0) != 0;
    const std::vector<TransformState> previous = MakeStates(0.0f);
    const StateRecord previousRecord = RecordOf(previous);
    std::vector<TransformState> current = MakeStates(changed ? 1.0f : 0.0f);
    netkit::BitStream stream;
    StateRecord newRecord;
    for (auto _ : state)
    {
        // Stream and new record start empty in each iteration, so every pass writes the same bits.
        stream.Reset();
        newRecord.clear();
        // A new packer per pass starts again at the front of the previous record. Making it is
        // part of the timed cost.
        StatePacker packer(stream, &newRecord, previousRecord.data(), int(previousRecord.size()), false);
        for (TransformState& s : current)
        {
            packer.Serialize(s.position, kMaxDelta);
            packer.Serialize(s.rotation, kMaxDelta);
        }
        benchmark::DoNotOptimize(stream.GetData());
    }
    state.SetItemsProcessed(state.iterations() * kStates);
}

// The same bits and the same record, written by hand.
struct HandBitWriter
{
    // Bit does no bounds check, so a pass has to fit in these 65,536 bytes. With every value
    // changed, 1000 states would need 1000 * 7 * 33 = 231,000 bits, or 28,875 bytes.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(64 * 1024);
    uint32_t bits = 0;
    void Bit(uint32_t bit)
    {
        // Bits fill each byte from the top: bit number 10 goes to byte 1 at offset 2, which is a
        // shift by 5.
        const uint32_t index = bits >> 3, offset = bits & 7;
        // The loop resets only the bit count between passes, so old contents are still in the
        // buffer. Clearing a byte at its first bit keeps them out of the OR below.
        if (offset == 0)
            bytes[index] = 0;
        bytes[index] = uint8_t(bytes[index] | (bit << (7 - offset)));
        ++bits;
    }
    void Float(float value)
    {
        // The float's bits are taken as an integer and sent from the highest down, which gives the
        // same stream whatever the host's byte order.
        uint32_t word;
        std::memcpy(&word, &value, 4);
        for (int i = 31; i >= 0; --i)
            Bit((word >> i) & 1);
    }
};

void HandWrittenTransforms(benchmark::State& state)
{
    // With argument 0, a state is seven 0 bits, 7,000 bits in all. With argument 1, it is five 0
    // bits and two values of 1 + 32 bits, so 71 bits a state and 71,000 in all.
    const bool changed = state.range(0) != 0;
    const std::vector<TransformState> previous = MakeStates(0.0f);
    const StateRecord previousRecord = RecordOf(previous);
    const std::vector<TransformState> current = MakeStates(changed ? 1.0f : 0.0f);
    HandBitWriter writer;
    std::vector<float> newRecord;
    // Reserved up front, so that push_back never has to grow the vector during timing.
    newRecord.reserve(kStates * 7);
    for (auto _ : state)
    {
        writer.bits = 0;
        newRecord.clear();
        // Walks the old record in step with the values, seven floats a state, and starts from the
        // front in each pass.
        const float* before = reinterpret_cast<const float*>(previousRecord.data());
        for (const TransformState& s : current)
        {
            const float values[7] = {s.position.x, s.position.y, s.position.z, s.rotation.x,
                                     s.rotation.y, s.rotation.z, s.rotation.w};
            for (float value : values)
            {
                const float old = *before++;
                // A NaN difference fails this test, so such a value is sent as changed.
                if (std::fabs(value - old) <= kMaxDelta)
                {
                    writer.Bit(0);
                    // Keeps the old value, not the slightly different new one, since the old one
                    // is what a receiver still holds. Small drifts then add up against it until
                    // they pass the limit and are sent.
                    newRecord.push_back(old);
                }
                else
                {
                    writer.Bit(1);
                    writer.Float(value);
                    newRecord.push_back(value);
                }
            }
        }
        benchmark::DoNotOptimize(writer.bytes.data());
    }
    state.SetItemsProcessed(state.iterations() * kStates);
}

BENCHMARK(StatePackerTransforms)->Arg(0)->Arg(1)->ArgName("changed");
BENCHMARK(HandWrittenTransforms)->Arg(0)->Arg(1)->ArgName("changed");

// ---- Loopback round trips ------------------------------------------------------

netkit::Packet* WaitFor(netkit::Peer& peer)
{
    // Spins until a packet arrives and has no time limit, so call it only when one is on its way.
    // The caller must give the packet back to the same peer with DeallocatePacket.
    for (;;)
        if (netkit::Packet* packet = peer.Receive())
            return packet;
}

void KitRoundTrip(benchmark::State& state)
{
    netkit::Peer server, client;
    // The server is started on port 0, and the port it really got is read back from GetInternalID
    // for the client to connect to.
    server.Startup(4, 0);
    client.Startup(0, 0);
    client.Connect("127.0.0.1", server.GetInternalID().port, "", 0);
    // Connecting puts one packet on each side. Both are taken here, or the timed loop would
    // mistake them for the first request and reply.
    server.DeallocatePacket(WaitFor(server));
    client.DeallocatePacket(WaitFor(client));
    const netkit::SystemAddress serverAddress = server.GetInternalID();
    const netkit::SystemAddress clientAddress = client.GetInternalID();
    uint8_t message[16] = {200};
    for (auto _ : state)
    {
        client.Send(message, sizeof(message), netkit::kHighPriority, netkit::kReliableOrdered, 0, serverAddress, false);
        netkit::Packet* request = WaitFor(server);
        // The reply is sent straight from the request's bytes, so the request can be released only
        // after this call.
        server.Send(request->data, request->length, netkit::kHighPriority, netkit::kReliableOrdered, 0, clientAddress, false);
        server.DeallocatePacket(request);
        client.DeallocatePacket(WaitFor(client));
    }
    client.Shutdown(0);
    server.Shutdown(0);
}

ENetEvent WaitForENet(ENetHost* host, ENetEventType type)
{
    // Waits in steps of 1 ms and passes over events of other types. A received packet belongs to
    // the caller, who must destroy it.
    ENetEvent event;
    for (;;)
        if (enet_host_service(host, &event, 1) > 0 && event.type == type)
            return event;
}

// Raw ENet, one thread: each host is serviced with the same 1 ms wait the
// kit's network thread uses.
void RawENetRoundTrip(benchmark::State& state)
{
    enet_initialize();
    ENetAddress address;
    enet_address_set_host_ip(&address, "127.0.0.1");
    address.port = 0;
    ENetHost* server = enet_host_create(&address, 4, 2, 0, 0);
    ENetAddress bound;
    // The host was bound to port 0, so the port the system chose is read from the socket for the
    // client to connect to.
    enet_socket_get_address(server->socket, &bound);
    ENetAddress clientAddress;
    enet_address_set_host_ip(&clientAddress, "127.0.0.1");
    clientAddress.port = 0;
    ENetHost* client = enet_host_create(&clientAddress, 1, 2, 0, 0);
    // This only starts the connection. It can be used once the loop below has seen the connect
    // event on both hosts.
    ENetPeer* toServer = enet_host_connect(client, &bound, 2, 0);
    // Both sides service until each has seen the connection.
    bool clientUp = false, serverUp = false;
    ENetPeer* toClient = nullptr;
    while (!clientUp || !serverUp)
    {
        ENetEvent event;
        // A single thread drives both hosts, so neither call may wait: each side needs the other
        // to be serviced before the handshake can go on.
        if (enet_host_service(client, &event, 0) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
            clientUp = true;
        if (enet_host_service(server, &event, 0) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
        {
            serverUp = true;
            // The server has no handle for the client until this event delivers one, and the
            // replies are sent to it.
            toClient = event.peer;
        }
    }
    uint8_t message[16] = {200};
    for (auto _ : state)
    {
        enet_peer_send(toServer, 0, enet_packet_create(message, sizeof(message), ENET_PACKET_FLAG_RELIABLE));
        // enet_peer_send only queues the packet. Without the flush it would stay in the client
        // host while this thread waits on the server, and the wait would never end. The reply is
        // flushed for the same reason.
        enet_host_flush(client);
        ENetEvent request = WaitForENet(server, ENET_EVENT_TYPE_RECEIVE);
        enet_peer_send(toClient, 0, enet_packet_create(request.packet->data, request.packet->dataLength, ENET_PACKET_FLAG_RELIABLE));
        // The reply was created with its own copy of the data, so the request can be destroyed
        // here.
        enet_packet_destroy(request.packet);
        enet_host_flush(server);
        ENetEvent reply = WaitForENet(client, ENET_EVENT_TYPE_RECEIVE);
        enet_packet_destroy(reply.packet);
    }
    enet_host_destroy(client);
    enet_host_destroy(server);
}

// What a round trip would cost if each direction had to wake a thread
// blocked in poll: the kit's price when its network threads took every
// packet. A polling owner services its host itself and pays none of it.
void ThreadWakeRoundTrip(benchmark::State& state)
{
    // In each pair, end 0 belongs to the benchmark thread and end 1 to the thread being woken.
    int toServer[2], toClient[2];
    // Datagram sockets keep message boundaries, so one send gives one recv and adds exactly one to
    // the counter.
    socketpair(AF_UNIX, SOCK_DGRAM, 0, toServer);
    socketpair(AF_UNIX, SOCK_DGRAM, 0, toClient);
    std::atomic<int> serverSeen{0}, clientSeen{0};
    std::atomic<bool> quit{false};
    auto service = [&quit](int socket, std::atomic<int>& seen) {
        uint8_t buffer[64];
        while (!quit.load())
        {
            // The 1 ms limit is there for shutdown: with no traffic left, the thread still comes
            // back to check quit.
            pollfd descriptor{socket, POLLIN, 0};
            if (poll(&descriptor, 1, 1) > 0 && recv(socket, buffer, sizeof(buffer), 0) > 0)
                seen.fetch_add(1);
        }
    };
    // std::thread copies its arguments and an atomic can't be copied, so the counter goes in by
    // reference. It outlives the thread, which is joined below.
    std::thread server(service, toServer[1], std::ref(serverSeen));
    std::thread client(service, toClient[1], std::ref(clientSeen));
    uint8_t message[16] = {200};
    int expected = 0;
    for (auto _ : state)
    {
        // The counters are never reset, so round n is complete when each has reached n.
        ++expected;
        send(toServer[0], message, sizeof(message), 0);
        // The benchmark thread spins and doesn't sleep, so the only wake-ups in the measurement
        // are those of the two service threads.
        while (serverSeen.load() < expected)
        {
        }
        send(toClient[0], message, sizeof(message), 0);
        while (clientSeen.load() < expected)
        {
        }
    }
    // The order matters: quit lets both loops end, the joins wait until they have, and only then
    // are the sockets they poll closed.
    quit = true;
    server.join();
    client.join();
    for (int socket : {toServer[0], toServer[1], toClient[0], toClient[1]})
        close(socket);
}

// These rows spend time waiting and in other threads, which the benchmark thread's CPU time would
// miss, so they are measured by the wall clock.
BENCHMARK(KitRoundTrip)->UseRealTime();
BENCHMARK(ThreadWakeRoundTrip)->UseRealTime();
BENCHMARK(RawENetRoundTrip)->UseRealTime();

// ---- Remote calls and state passes ---------------------------------------------

constexpr int kCalls = 10000;
// All of these views are created once; a row with fewer switches the rest off through SyncViews.
constexpr int kViews = 500;
constexpr int kClients = 8;

// The clock the manager reads. It moves only in MoveViews, so the benchmark decides when the next
// state pass is due.
double g_Now = 0.0;
double BenchNow()
{
    return g_Now;
}
void NoEvents(const EngineMessage&, MessageData&) {}

// The manager does its share of the handshake in UpdateNetwork, on this same thread. Waiting with
// plain WaitFor would spin for good, so the server is updated between the looks at the client's
// queue.
netkit::Packet* WaitForPacket(netkit::Peer& peer, NetworkManager& manager)
{
    for (;;)
    {
        manager.UpdateNetwork();
        if (netkit::Packet* packet = peer.Receive())
            return packet;
    }
}

// A server manager with listed raw clients, a view whose game object holds
// the probe's Caller, and 500 transform views.
struct NetworkEngine
{
    NetworkManager* server = nullptr;
    std::vector<std::unique_ptr<netkit::Peer>> clients;
    ScriptBehaviour* caller = nullptr;
    ScriptingMethod* step = nullptr;
    // One framed call, built once and handed to the peer again and again, so no sending or travel
    // time enters the call rows.
    std::vector<uint8_t> callPacket;
    // Runs parallel to views: the same index gives the transform and the view of one game object.
    std::vector<Transform*> transforms;
    std::vector<NetworkView*> views;

    NetworkEngine()
    {
        StartScriptHostBenchEngine("NetworkingBench", {NETWORK_SCRIPT_PROBE_ASSEMBLY});
        server = static_cast<NetworkManager*>(ProduceObject(kClassNetworkManager, 0, kMemNetwork, kCreateObjectDefault));
        SetManagerInContext(kNetworkManagerSlot, server);
        server->SetEventSink(&NoEvents);
        server->SetRealtimeSource(&BenchNow);
        // Zero is the resting rate. StatePassToEightClients raises it for its own run and puts it
        // back.
        server->SetSendRate(0.0f);
        if (!server->InitializeServer(kClients, 0))
            std::abort();
        const netkit::SystemAddress serverAddress = server->GetPeer().GetInternalID();
        for (int i = 0; i < kClients; ++i)
        {
            auto client = std::make_unique<netkit::Peer>();
            client->Startup(0, 0);
            client->Connect("127.0.0.1", serverAddress.port, "", 0);
            // The first packet answers the connection attempt. The second, after the init message,
            // is the manager's reply to it; both are consumed so that the client's queue starts
            // empty.
            client->DeallocatePacket(WaitForPacket(*client, *server));
            const uint8_t init[5] = {kMsgClientInit, 0, 0, 0, 1};
            client->Send(init, sizeof(init), netkit::kHighPriority, netkit::kReliableOrdered, 0, serverAddress, false);
            client->DeallocatePacket(WaitForPacket(*client, *server));
            clients.push_back(std::move(client));
        }
        // The rows count on all 8 clients being listed as players, so a failed handshake stops the
        // program here.
        if (server->GetPlayerCount() != kClients)
            std::abort();

        ScriptingClass* callerClass = FindManagedClass("NetworkScriptProbe.dll", "VelmoNetworkProbe", "Caller");
        GameObject* target = CreateGameObjectWithHideFlags("Target", true, 0, "Transform", "NetworkView", nullptr);
        core_string error;
        caller = static_cast<ScriptBehaviour*>(AddComponentWithRules(*target, kClassScriptBehaviour, callerClass, &error));
        auto* view = static_cast<NetworkView*>(target->FindComponentDerivedFrom(kClassNetworkView));
        view->SetStateSynchronization(0);
        view->SetEnabled(false);
        view->SetEnabled(true);
        view->SetViewIDRaw(NetworkViewID::Scene(1));
        step = scripting::GetMethodByName(callerClass, "Step", 4);
        // The call rows use both pointers unchecked, so a missing class, component or method ends
        // the run now.
        if (caller == nullptr || step == nullptr)
            std::abort();

        // The call a client sends: the view, mode 0 (the server only), the
        // four parameters; framed as the kit frames a call with a timestamp.
        netkit::BitStream payload;
        NetworkViewID::Scene(1).Write(payload);
        const uint8_t mode = 0;
        // The mode takes just 3 bits, so what follows isn't aligned to bytes. This is why the
        // payload's length is stated in bits and its contents are copied with WriteBits.
        payload.WriteBits(&mode, 3, true);
        // These values, 1, 2.5, "hi" and (1, 0, 0), are the same as BridgeInvocation passes, so
        // both rows run the method with equal arguments.
        payload.Write<int32_t>(1);
        payload.Write<float>(2.5f);
        netkit::EncodeText("hi", netkit::kMaxTextLength, payload);
        for (float component : {1.0f, 0.0f, 0.0f})
            payload.Write<float>(component);
        netkit::BitStream packet;
        // The layout is fixed, and CallReadAndBridgeFloor depends on it: this byte at 0, the
        // 8-byte time at 1 to 8, the call's identifier at 9 and the encoded name from 10.
        packet.Write<uint8_t>(netkit::kIDTimestamp);
        packet.Write<uint64_t>(netkit::GetTimeMS());
        packet.Write<uint8_t>(netkit::kIDRemoteProcedureCall);
        netkit::EncodeText("Step", netkit::kMaxTextLength, packet);
        packet.Write<uint32_t>(payload.GetNumberOfBitsUsed());
        packet.WriteBits(payload.GetData(), payload.GetNumberOfBitsUsed(), false);
        // Copied out because the stream is local; a last byte that is only partly used is included
        // whole.
        callPacket.assign(packet.GetData(), packet.GetData() + packet.GetNumberOfBytesUsed());

        for (int i = 0; i < kViews; ++i)
        {
            GameObject* gameObject = CreateGameObjectWithHideFlags("Synced", true, 0, "Transform", "NetworkView", nullptr);
            auto* synced = static_cast<NetworkView*>(gameObject->FindComponentDerivedFrom(kClassNetworkView));
            // The identifiers run from 100 to 599 and so stay clear of the 1 given to the view
            // that takes the calls.
            synced->SetViewIDRaw(NetworkViewID::Scene(static_cast<uint32_t>(100 + i)));
            synced->SetObserved(PPtr<Component>(gameObject->GetTransformComponent()));
            transforms.push_back(gameObject->GetTransformComponent());
            views.push_back(synced);
        }
    }

    // The first count views take part in the state pass, the others are off.
    void SyncViews(int count)
    {
        // Only views whose state differs are switched. A count of 50 leaves 0 to 49 on and 50 to
        // 499 off, and repeating it changes nothing.
        for (int i = 0; i < kViews; ++i)
            if (views[size_t(i)]->GetEnabled() != (i < count))
                views[size_t(i)]->SetEnabled(i < count);
    }

    // Moves every view's transform, so each pass has new states to send.
    void MoveViews(float x)
    {
        // All 500 transforms move, including those of views that are off; callers do this outside
        // the timed part.
        for (Transform* transform : transforms)
            transform->SetLocalPosition(Vector3f(x, 0.0f, 0.0f));
        // One second per move is far more than the 1/15 second between passes at a send rate of
        // 15, so the next UpdateNetwork has a pass due.
        g_Now += 1.0;
    }

    int Stepped()
    {
        // Asks the script for its running total of steps. Rows read it before and after their loop
        // to prove that the calls really ran.
        ScriptingInvocation invocation("NetworkScriptProbe.dll", "VelmoNetworkProbe", "Caller", "Stepped");
        return invocation.InvokeInt();
    }
    void Drain()
    {
        // Takes only what has already arrived and doesn't wait for packets still on the way.
        for (auto& client : clients)
            while (netkit::Packet* packet = client->Receive())
                client->DeallocatePacket(packet);
    }
};

NetworkEngine& GetNetworkEngine()
{
    // Built by the first row that asks for it, before that row's timing starts. Later rows share
    // it, so each must leave the send rate and the enabled views as it found them.
    static NetworkEngine engine;
    return engine;
}

void ReceiveScriptRPC(benchmark::State& state)
{
    NetworkEngine& engine = GetNetworkEngine();
    netkit::Peer& peer = engine.server->GetPeer();
    // The call is handled as if it came from the first client, which is a listed player.
    const netkit::SystemAddress sender = engine.clients[0]->GetInternalID();
    // The library may run this function several times with different iteration counts, and the
    // script's total carries on between runs, so the starting value is read anew each time.
    const int before = engine.Stepped();
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i)
            benchmark::DoNotOptimize(
                peer.HandleRPCPacket(engine.callPacket.data(), static_cast<uint32_t>(engine.callPacket.size()), sender));
    // Every call steps by 1, so two iterations, for example, must raise the total by 20,000. A
    // call that was rejected would look fast, and this check turns that into an error.
    if (engine.Stepped() - before != static_cast<int>(state.iterations()) * kCalls)
        state.SkipWithError("not every call ran");
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BridgeInvocation(benchmark::State& state)
{
    NetworkEngine& engine = GetNetworkEngine();
    Vector3f target(1.0f, 0.0f, 0.0f);
    const int before = engine.Stepped();
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i)
        {
            // A new invocation is made for each call, so its set-up is part of the cost, as it is
            // in the floor row.
            ScriptingInvocation invocation(engine.step);
            invocation.object = engine.caller->GetInstance();
            invocation.Arguments().AddInt(1);
            invocation.Arguments().AddFloat(2.5f);
            invocation.Arguments().AddString("hi");
            // Passed by address, so the vector has to stay alive until Invoke has returned.
            invocation.Arguments().AddValuePointer(&target);
            benchmark::DoNotOptimize(invocation.Invoke());
        }
    if (engine.Stepped() - before != static_cast<int>(state.iterations()) * kCalls)
        state.SkipWithError("not every call ran");
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// The floor under a received call: the header read in place, the view
// identifier, mode and four parameters read from the call's bits, and the
// same invocation as the bridge row; no look-ups, no checks.
void CallReadAndBridgeFloor(benchmark::State& state)
{
    NetworkEngine& engine = GetNetworkEngine();
    const std::vector<uint8_t>& packet = engine.callPacket;
    // The encoded name's length is two bytes, high byte first. After the 12 bytes up to here come
    // the name and the 4-byte bit count: a name of 4 bytes would put the parameters at 12 + 4 + 4
    // = 20.
    const uint32_t nameLength = (uint32_t(packet[10]) << 8) | packet[11];
    const uint32_t parametersAt = 12 + nameLength + 4;
    netkit::BitStream payload(packet.data() + parametersAt, packet.size() - parametersAt);
    const int before = engine.Stepped();
    for (auto _ : state)
        for (int i = 0; i < kCalls; ++i)
        {
            // The same stream is read for each call, so it has to be rewound first.
            payload.ResetReadPointer();
            // Nothing depends on the result; DoNotOptimize just keeps the two header reads in the
            // loop.
            benchmark::DoNotOptimize(packet[0] == netkit::kIDTimestamp && packet[9] == netkit::kIDRemoteProcedureCall);
            NetworkViewID id;
            uint8_t mode = 0;
            int32_t steps = 0;
            float speed = 0.0f;
            char label[netkit::kMaxTextLength];
            Vector3f target;
            // The reads must follow the order and widths in which the payload was written,
            // including the 3-bit mode, or everything after the slip would be read from the wrong
            // bits.
            NetworkViewID::Read(payload, id);
            payload.ReadBits(&mode, 3, true);
            payload.Read(steps);
            payload.Read(speed);
            netkit::DecodeText(label, sizeof(label), payload);
            payload.Read(target.x);
            payload.Read(target.y);
            payload.Read(target.z);
            ScriptingInvocation invocation(engine.step);
            invocation.object = engine.caller->GetInstance();
            invocation.Arguments().AddInt(steps);
            invocation.Arguments().AddFloat(speed);
            invocation.Arguments().AddString(label);
            invocation.Arguments().AddValuePointer(&target);
            benchmark::DoNotOptimize(invocation.Invoke());
        }
    if (engine.Stepped() - before != static_cast<int>(state.iterations()) * kCalls)
        state.SkipWithError("not every call ran");
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// One state pass of the first range(0) views to the 8 clients (50 and 500:
// a linear pass takes ten times as long for ten times the views).
void StatePassToEightClients(benchmark::State& state)
{
    NetworkEngine& engine = GetNetworkEngine();
    NetworkManager& server = *engine.server;
    const int count = static_cast<int>(state.range(0));
    engine.SyncViews(count);
    server.SetSendRate(15.0f);
    float x = 0.0f;
    // Untimed: the views' initial states go out on their first pass.
    engine.MoveViews(x);
    server.UpdateNetwork();
    for (auto _ : state)
    {
        // Emptying the clients' queues and moving the transforms is preparation, so it stays off
        // the clock, and UpdateNetwork is the one call that is timed.
        state.PauseTiming();
        engine.Drain();
        // A step of 1 is far above the packing tolerance, so every view that is on has a change to
        // send in each pass.
        engine.MoveViews(x += 1.0f);
        state.ResumeTiming();
        server.UpdateNetwork();
    }
    // Puts the shared engine back to its resting state, with no send rate, empty queues and all
    // views on, for the rows that follow.
    server.SetSendRate(0.0f);
    engine.Drain();
    engine.SyncViews(kViews);
    // An item is one state for one client: 500 views make 4,000 items per pass.
    state.SetItemsProcessed(state.iterations() * count * kClients);
}

// The peer of the state pass: a plain loop over the same views serialising
// the same states (timestamp, message, view, delta-packed position, rotation
// and scale against the last one sent) and sending each, once packed, to the
// same 8 clients over the server's own connection, flushed once a pass as
// the engine's pass is.
void PlainStateLoopToEightClients(benchmark::State& state)
{
    NetworkEngine& engine = GetNetworkEngine();
    netkit::Peer& peer = engine.server->GetPeer();
    const int count = static_cast<int>(state.range(0));
    std::vector<netkit::SystemAddress> addresses;
    for (auto& client : engine.clients)
        addresses.push_back(client->GetInternalID());
    // The records start out empty, so in the first pass the packer has no earlier values to
    // compare with. From then on each holds the state last sent for its view.
    std::vector<StateRecord> lastSent(static_cast<size_t>(count));
    netkit::BitStream stream;
    float x = 0.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        engine.Drain();
        engine.MoveViews(x += 1.0f);
        state.ResumeTiming();
        // Lives until the end of the iteration, so its flush falls within the timed part.
        netkit::PeerSendBatch batch(peer);
        for (int i = 0; i < count; ++i)
        {
            const Transform& transform = *engine.transforms[size_t(i)];
            StateRecord& previous = lastSent[size_t(i)];
            StateRecord next;
            stream.Reset();
            netkit::WriteTimestamp(stream);
            stream.Write<uint8_t>(static_cast<uint8_t>(kMsgStateUpdate));
            engine.views[size_t(i)]->GetViewID().Write(stream);
            Vector3f position = transform.GetLocalPosition();
            Quaternionf rotation = transform.GetLocalRotation();
            Vector3f scale = transform.GetLocalScale();
            bool changed;
            {
                // The inner scope ends the packer before the stream is sent and before the record
                // it fills is swapped away.
                StatePacker packer(stream, &next, previous.data(), static_cast<int>(previous.size()), false);
                packer.Serialize(position, 1e-5f);
                // Rotation has a tolerance ten times as wide as position and scale.
                packer.Serialize(rotation, 1e-4f);
                packer.Serialize(scale, 1e-5f);
                changed = packer.HasChanged();
            }
            if (!changed)
                continue;
            // The state is packed once and the same stream goes to all 8 addresses, so packing
            // grows with the views and sending with views times clients.
            for (const netkit::SystemAddress& address : addresses)
                benchmark::DoNotOptimize(
                    peer.Send(stream, netkit::kHighPriority, netkit::kReliableOrdered, 0, address, false));
            // What was just sent becomes the base for the next pass. An unchanged view never gets
            // here and keeps its old record, which is still what the clients have.
            previous.swap(next);
        }
    }
    engine.Drain();
    state.SetItemsProcessed(state.iterations() * count * kClients);
}

// One iteration is 10,000 calls in each of these three rows, so their times compare directly.
BENCHMARK(ReceiveScriptRPC)->Unit(benchmark::kMillisecond);
BENCHMARK(BridgeInvocation)->Unit(benchmark::kMillisecond);
BENCHMARK(CallReadAndBridgeFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(StatePassToEightClients)->Arg(50)->Arg(500)->ArgName("views")->Unit(benchmark::kMillisecond);
BENCHMARK(PlainStateLoopToEightClients)->Arg(50)->Arg(500)->ArgName("views")->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
