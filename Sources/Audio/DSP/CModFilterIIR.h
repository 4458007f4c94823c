// The IIR filter module: a cascade of recursive filter stages on one channel, designed by a generator that
// the "index" parameter picks from the definition's generator array ("gen-array"). Every other parameter
// allocation of the definition is a named point ("freq", "gain", "bw", ...) handed to the generator.
//
// Whenever the rounded index or a point value changes, the module asks the generator for a fresh filter
// description and loads its sections into its stages. Each stage runs the operation set of the filter
// workspace that its section names (CDCDAWFilterWorkspace.h), through the module's DCDAW context; a point
// change makes running biquad stages fade to their new response over 25 ms (a change that arrives during a
// fade waits for it), an index change starts the new design from cleared stages.
//
// A stage keeps its kernel across point changes; when a section of a new generation needs another kernel
// (the items of a serial design shifted position), that stage starts over on the section's operation set
// instead of fading, since the shaped kernels cannot compute another numerator.
//
// A generation either loads completely or not at all: a generator that refuses the points (for example a
// frequency above half the sample rate) or that returns fewer sections than the stages already running
// leaves every stage on its previous response, and the module keeps the sections those stages run. Without
// a generator (index outside the array, no array) or with a section that names no operation, the module
// passes its input through by reference.
//
// Point values are held to the ranges of the product's parameters before they reach a generator, because
// the designs stay finite but turn unstable outside them (a negative bandwidth or frequency puts the poles
// outside the unit circle): "freq" at least 20 Hz (no upper bound: a generator refuses a frequency above
// half the rate and the response stays), "gain" a factor within +-48 dB, "bw" 0.01 to 7 octaves. A NaN
// reads as the parameter's default. Other points pass as they are (a non-finite value reads as 0).
//
// A full update whose design inputs (rate, index, point values) are those of the sections the module holds
// keeps them and starts every stage over from cleared memory, as a design from scratch would: a module
// designed ahead (designFirst for a path never in the graph, designAhead for one out of the graph at a new
// rate), or a path switched back in, designs nothing in its first block.
//
// Everything else runs on the thread that runs the graph. State buffers, coefficient vectors and stage
// outputs are buffers of the audio buffer pool; sections and maps come from the framework pool. Console lines
// go through the audio console queue.
#pragma once

#include "CArray.h"
#include "CAudioFilterGen.h"
#include "CAudioModule.h"
#include "CDCDAWFilterWorkspace.h"

#include <cstdint>

namespace zek
{

class CAudioFilterGenArray;

class CModFilterIIRModule : public CAudioModule
{
public:
    // Module parameter 0 is the generator index; the points take the other allocations of the definition.
    static constexpr int32_t kIndexParam = 0;

    ~CModFilterIIRModule() override;

    // The first call resolves "gen-array" and binds the points; every call has the next update design the
    // filter anew unless that full update finds the held design's inputs unchanged.
    void init() noexcept override;
    // Clears every stage's memory and loads the current sections again without a fade.
    void reset() noexcept override;
    // The stages' state and the sections' packed coefficients, with the sections.
    void giveBackBuffers() noexcept override { discardFilter(); }
    // Regenerates when the rounded index or a point value changed (everything after init or a full update).
    void update() noexcept override;
    // Runs the cascade over the first input channel into the first output record.
    double* process() noexcept override;
    // Binds the index (module parameter 0).
    void regModuleParams() noexcept override;
    // Off the audio thread: the design the first full update at `rate` would make, made now (with the
    // module's group and element, before it has channels), which that update then keeps.
    void designFirst(double rate) noexcept override;
    // Off the audio thread, a module out of the graph holding a design for another rate: designs for `rate`.
    void designAhead(double rate) noexcept override;
    static constexpr bool kDesigns = true;

    // --- inspection
    CAudioFilterGen* currentGenerator() const noexcept { return m_generator; }
    int32_t currentIndex() const noexcept { return m_currentIndex; }
    int32_t pointCount() const noexcept { return m_pointStorages.count(); }
    const CAudioFilterPointNames& pointNames() const noexcept { return m_pointNames; }
    double pointValue(int32_t slot) const noexcept { return m_pointValues[slot]; }
    int32_t stageCount() const noexcept { return m_stages.count(); }
    // The state buffer of stage i (its layout is the operation set's, CDCDAWBiquadState for biquads).
    const double* stageState(int32_t i) const noexcept { return m_stages[i].state; }
    const CDCDAWFilterOpSet& stageOps(int32_t i) const noexcept { return m_stages[i].ops; }
    // The sections the stages run.
    const CAudioFilterData& filterData() const noexcept { return *m_data; }
    // Generations that loaded, and generations the module refused (kept the previous response).
    int32_t generations() const noexcept { return m_generations; }
    int32_t refusedGenerations() const noexcept { return m_refused; }
    // Of the generations, those made ahead (designFirst, designAhead).
    int32_t aheadGenerations() const noexcept { return m_aheadGenerations; }

private:
    struct Stage
    {
        double* state = nullptr;  // pool buffer of at least ops.stateSize bytes
        int32_t stateSamples = 0; // its size in doubles
        CDCDAWFilterOpSet ops{};
    };

    void bindPoints() noexcept;
    void resolveGeneratorArray() noexcept;
    // Sections destroyed and stages released: the module passes audio through until the next generation.
    void discardFilter() noexcept;
    void releaseStages() noexcept;
    double readIndex() const noexcept;
    double readPoint(int32_t slot) const noexcept;
    bool pointsReady() const noexcept;
    // Whether the sections held were designed from the inputs the parameters and the rate give now, and each
    // stage can run its section's operation set.
    bool keepsDesign() const noexcept;
    // Designs anew at `rate` from the parameters (off the audio thread).
    void designNow(double rate) noexcept;
    void regenerate() noexcept;
    // Gives every section of d a packed coefficient vector (b then a); false when the pool is exhausted.
    bool packCoefficients(CAudioFilterData& d) noexcept;
    bool appendStage(const CDCDAWFilterOpSet& ops) noexcept;
    void runInit(Stage& stage, const CAudioFilterSection& section) noexcept;

    CAudioModuleParamSlot m_index;
    bool m_firstInit = true;
    bool m_rebuild = true;
    CAudioFilterGenArray* m_array = nullptr;
    CAudioFilterPointNames m_pointNames;
    CArray<const CAudioParamStorage*, 8> m_pointStorages;
    // Per point slot: the range the value is held to and the value a NaN reads as.
    struct PointRange
    {
        double lo, hi, fallback;
    };
    CArray<PointRange, 8> m_pointRanges;
    uint8_t m_pointsUpdateFlag = 0;
    int32_t m_currentIndex = 0;
    CAudioFilterGen* m_generator = nullptr;
    CArray<double, 8> m_pointValues;
    CAudioFilterValues m_values;
    CArray<Stage, 1> m_stages;
    // The sections the stages run and the description a generation is built in; swapped when a generation
    // loads, so that a refused one leaves the running sections as they were.
    CAudioFilterData m_dataA;
    CAudioFilterData m_dataB;
    CAudioFilterData* m_data = &m_dataA;
    CAudioFilterData* m_next = &m_dataB;
    int32_t m_generations = 0;
    int32_t m_refused = 0;
    int32_t m_aheadGenerations = 0;
    double m_designRate = 0.0; // the rate the held sections were designed at
    bool m_heldCurrent =
        false; // and m_pointValues are the points they were designed from (none refused since)
};

} // namespace zek
