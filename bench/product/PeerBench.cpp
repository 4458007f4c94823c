// Reference plug-ins for the product's host path: LV2 peers that do parts of the product's job, loaded
// through lilv (Debian's liblilv-dev and the peers' packages x42-plugins, calf-plugins, lsp-plugins-lv2),
// fed the same 48 kHz stereo float blocks as BM_ProductHostPath, one run call per iteration at their
// default settings. A peer that is not installed is skipped with a message.
//
// BM_Peer/<peer>/<block>: the time of one block. printPeerTable (ProductBench.cpp's main) sets them beside
// the product.
#include "PeerBench.h"

#include <benchmark/benchmark.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace bench
{
namespace
{

// Turns each listed LV2 plug-in into a timed benchmark. registerPeerBenchmarks registers BM_Peer
// for each entry of peers(); every BM_Peer call then opens a PeerInstance of its own, fills the
// audio inputs once, warms it up and times run. open finds the plug-in in the shared lilv world,
// instantiates it with the host features, has connect hand it its port buffers and activates it
// last. The plug-in is given raw pointers into the PeerInstance, so that object must stay at one
// address from open to its destructor.
constexpr double kRate = 48000.0;

// The URID map every peer is offered (LSP and Calf ask for it).
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    // The index is the URID. The empty string takes index 0 because LV2 reserves 0 for "no URID",
    // so the first URI mapped gets 1.
    std::vector<std::string> names{""};

    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri)
    {
        auto* self = static_cast<UridMap*>(handle);
        const auto found = self->ids.find(uri);
        if (found != self->ids.end())
            return found->second;
        // Append first, then take size - 1: with one entry present, the new name lands at index 1
        // and gets id 1. A URI seen before returns above with its old id, so ids stay stable for
        // the instance's life.
        self->names.emplace_back(uri);
        return self->ids[uri] = LV2_URID(self->names.size() - 1);
    }
    static const char* unmap(LV2_URID_Unmap_Handle handle, LV2_URID id)
    {
        auto* self = static_cast<UridMap*>(handle);
        // An id that was not handed out gives null, as LV2 asks of unmap; id 0 gives the empty
        // string.
        return id < self->names.size() ? self->names[id].c_str() : nullptr;
    }
};

// Loading reads the data of the installed LV2 bundles, which is slow, so world() does it once, on
// the first call, and the peers share the result.
struct World
{
    LilvWorld* world = lilv_world_new();
    World() { lilv_world_load_all(world); }
    ~World() { lilv_world_free(world); }
};

World& world()
{
    static World w;
    return w;
}

// One instantiated peer with its ports connected: audio to the block's buffers, controls at their defaults,
// control outputs and atom ports to scratch space.
class PeerInstance
{
public:
    // Call it once on a fresh object: connect appends to the buffer lists, and a second instance
    // would overwrite the handle of the first. On false, error holds the reason and m_instance is
    // null, so the destructor has nothing to undo.
    bool open(const char* uri, int32_t maxBlock, std::string& error)
    {
        LilvWorld* w = world().world;
        LilvNode* node = lilv_new_uri(w, uri);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w), node);
        // Only the search key is freed; the plug-in found belongs to the world.
        lilv_node_free(node);
        if (!plugin)
        {
            error = std::string(uri) + " is not installed";
            return false;
        }
        m_maxBlock = maxBlock;
        m_sampleRateValue = float(kRate);
        const LV2_URID_Map_Handle handle = &m_urids;
        m_map = {handle, &UridMap::map};
        m_unmap = {handle, &UridMap::unmap};
        const LV2_URID atomInt = UridMap::map(handle, LV2_ATOM__Int);
        const LV2_URID atomFloat = UridMap::map(handle, LV2_ATOM__Float);
        // Each option carries a pointer to its value, so the values are members, set before this.
        // Maximum and nominal length are both the benchmark's block, as run gets that length every
        // time. The all-zero entry ends the array.
        m_options = {
            {LV2_OPTIONS_INSTANCE, 0, UridMap::map(handle, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
             atomInt, &m_maxBlock},
            {LV2_OPTIONS_INSTANCE, 0, UridMap::map(handle, LV2_BUF_SIZE__minBlockLength), sizeof(int32_t),
             atomInt, &m_minBlock},
            {LV2_OPTIONS_INSTANCE, 0, UridMap::map(handle, LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t),
             atomInt, &m_maxBlock},
            {LV2_OPTIONS_INSTANCE, 0, UridMap::map(handle, "http://lv2plug.in/ns/ext/parameters#sampleRate"),
             sizeof(float), atomFloat, &m_sampleRateValue},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        // Built after m_options is filled, because it stores that vector's data pointer.
        // boundedBlockLength has no data: its presence alone tells the plug-in that the length
        // limits in the options hold.
        m_features = {{LV2_URID__map, &m_map},
                      {LV2_URID__unmap, &m_unmap},
                      {LV2_OPTIONS__options, m_options.data()},
                      {LV2_BUF_SIZE__boundedBlockLength, nullptr}};
        std::vector<const LV2_Feature*> list;
        for (const LV2_Feature& f : m_features)
            list.push_back(&f);
        // LV2 finds the end of the feature array by this null pointer.
        list.push_back(nullptr);
        m_instance = lilv_plugin_instantiate(plugin, kRate, list.data());
        if (!m_instance)
        {
            error = std::string(uri) + " did not instantiate";
            return false;
        }
        // Ports are connected before activation and the first run, since run works on whatever
        // addresses it was last given.
        connect(plugin);
        lilv_instance_activate(m_instance);
        m_active = true;
        return true;
    }

    // LV2 wants deactivate before free, and only after an activate, hence the flag. The members
    // are destroyed after this body, so buffers, options and URID map outlive the plug-in that
    // points to them.
    ~PeerInstance()
    {
        if (m_active)
            lilv_instance_deactivate(m_instance);
        if (m_instance)
            lilv_instance_free(m_instance);
    }

    // Needs a successful open and at most maxBlock frames, the length of the audio buffers. The
    // atom headers are written before every call because a plug-in overwrites those of its
    // outputs. An input's size of 8 covers just the sequence body's unit and pad fields, so it
    // holds no event.
    void run(int32_t frames)
    {
        // Atom inputs stay empty sequences; outputs get their whole capacity again.
        for (auto& port : m_atomPorts)
        {
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(port.buffer.data());
            sequence->atom.type = m_sequenceType;
            sequence->atom.size = port.output ? uint32_t(port.buffer.size() - sizeof(LV2_Atom)) : 8;
        }
        lilv_instance_run(m_instance, uint32_t(frames));
    }

    std::vector<std::vector<float>> inputs;
    std::vector<std::vector<float>> outputs;

private:
    struct AtomPort
    {
        // 64-bit elements give the 8-byte alignment that atoms require; 8192 of them make 65536
        // bytes.
        std::vector<uint64_t> buffer;
        bool output = false;
    };

    void connect(const LilvPlugin* plugin)
    {
        LilvWorld* w = world().world;
        LilvNode* audio = lilv_new_uri(w, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri(w, LV2_CORE__ControlPort);
        LilvNode* input = lilv_new_uri(w, LV2_CORE__InputPort);
        LilvNode* atom = lilv_new_uri(w, LV2_ATOM__AtomPort);
        m_sequenceType = UridMap::map(&m_urids, LV2_ATOM__Sequence);
        const uint32_t count = lilv_plugin_get_num_ports(plugin);
        std::vector<float> mins(count), maxs(count), defaults(count);
        lilv_plugin_get_port_ranges_float(plugin, mins.data(), maxs.data(), defaults.data());
        // Sized in one go before any address is taken: growing it later would move the floats away
        // from the connected ports.
        m_controls.assign(count, 0.0f);
        m_atomPorts.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const bool isInput = lilv_port_is_a(plugin, port, input);
            if (lilv_port_is_a(plugin, port, audio))
            {
                auto& list = isInput ? inputs : outputs;
                list.emplace_back(size_t(m_maxBlock), 0.0f);
                lilv_instance_connect_port(m_instance, i, list.back().data());
            }
            else if (lilv_port_is_a(plugin, port, control))
            {
                // lilv reports NaN for a port without a default. Control outputs come through here
                // too and use their slot as scratch space.
                m_controls[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port(m_instance, i, &m_controls[i]);
            }
            else if (lilv_port_is_a(plugin, port, atom))
            {
                m_atomPorts.push_back({std::vector<uint64_t>(8192, 0), !isInput});
                lilv_instance_connect_port(m_instance, i, m_atomPorts.back().buffer.data());
            }
            else
                lilv_instance_connect_port(m_instance, i, nullptr);
        }
        // The vectors of audio buffers are complete: connect again, their storage no longer moves.
        size_t in = 0, out = 0;
        // Ports come in the same order as in the first pass, so the two counters meet the buffers
        // in the order they were added. Audio in, control, audio in, audio out gives inputs[0],
        // inputs[1], outputs[0].
        for (uint32_t i = 0; i < count; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            if (lilv_port_is_a(plugin, port, audio))
                lilv_instance_connect_port(m_instance, i,
                                           lilv_port_is_a(plugin, port, input) ? inputs[in++].data()
                                                                               : outputs[out++].data());
        }
        lilv_node_free(audio);
        lilv_node_free(control);
        lilv_node_free(input);
        lilv_node_free(atom);
    }

    UridMap m_urids;
    LV2_URID_Map m_map{};
    LV2_URID_Unmap m_unmap{};
    std::vector<LV2_Options_Option> m_options;
    std::vector<LV2_Feature> m_features;
    int32_t m_maxBlock = 0;
    int32_t m_minBlock = 1;
    float m_sampleRateValue = 0.0f;
    LV2_URID m_sequenceType = 0;
    LilvInstance* m_instance = nullptr;
    bool m_active = false;
    std::vector<float> m_controls;
    std::vector<AtomPort> m_atomPorts;
};

void BM_Peer(benchmark::State& state, const Peer& peer)
{
    const int32_t block = int32_t(state.range(0));
    PeerInstance instance;
    std::string error;
    if (!instance.open(peer.uri, block, error))
    {
        // Marks the run as failed; TableReporter passes over such runs, so the peer's table cells
        // become NaN.
        state.SkipWithError(error.c_str());
        return;
    }
    // The product bench's input: two sines on the main channels (a sidechain pair, where a peer has one,
    // stays silent).
    for (size_t c = 0; c < instance.inputs.size() && c < 2; ++c)
        for (int32_t i = 0; i < block; ++i)
            instance.inputs[c][size_t(i)] =
                float(c == 0 ? 0.25 * std::sin(0.01 * i) : 0.2 * std::sin(0.013 * i + 1.0));
    // About one second of audio, untimed, so that start-up work and parameter smoothing stay out
    // of the figure: 48000 / 256 = 187 blocks, or 46 at 1024. The block length must not be 0.
    for (int32_t b = 0; b < int32_t(kRate) / block; ++b)
        instance.run(block);
    for (auto _ : state)
    {
        instance.run(block);
        // A peer without audio outputs is allowed, so the first buffer is touched only if there is
        // one.
        benchmark::DoNotOptimize(instance.outputs.empty() ? nullptr : instance.outputs[0].data());
    }
}

} // namespace

// The order here is the order of the table's rows. printPeerTable also asks for
// x42_stereo_routing, x42_phaserotate and calf_stereo_tools by key for its targets; renaming one
// here alone turns that target into NaN.
const std::vector<Peer>& peers()
{
    static const std::vector<Peer> list = {
        {"x42_stereo_routing", "http://gareus.org/oss/lv2/stereoroute",
         "x42 Stereo Routing (pass-through floor)"},
        {"x42_correlation", "http://gareus.org/oss/lv2/meters#COR", "x42 stereo phase correlation meter"},
        {"lsp_delay_comp_x2", "http://lsp-plug.in/plugins/lv2/comp_delay_x2_stereo",
         "LSP Delay Compensator x2"},
        {"calf_stereo_tools", "http://calf.sourceforge.net/plugins/StereoTools", "Calf Stereo Tools"},
        {"x42_phaserotate", "http://gareus.org/oss/lv2/phaserotate#stereo", "x42 Phaserotate Stereo"},
    };
    return list;
}

// Must run before the benchmarks are started.
void registerPeerBenchmarks(const std::vector<int64_t>& blocks)
{
    for (const Peer& peer : peers())
    {
        auto* b = benchmark::RegisterBenchmark((std::string("BM_Peer/") + peer.key).c_str(), BM_Peer, peer);
        for (const int64_t block : blocks)
            b->Arg(block);
        // The argument name is part of the lookup key: printPeerTable builds
        // "BM_Peer/x42_correlation/block:256", and TableReporter cuts off the "/real_time" that
        // UseRealTime adds. The unit matters as well, because the table divides the stored times
        // by 1000 to print microseconds.
        b->ArgName("block")->Unit(benchmark::kNanosecond)->UseRealTime();
    }
}

} // namespace bench
