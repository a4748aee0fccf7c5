// Every reverb engine rendered on seeded input for a table of settings, static and automated,
// compared bit for bit with recorded digests: the static cases as the engines rendered them before
// the shared stages took over their delay lines, filters and LFOs, the automated ones since lanes
// reach the engines in the kernels' units. A change to any sample changes the hash; the three
// stored samples help to see how far off a failing case is.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "vlm/core/param_convert.h"
#include "vlm/core/prng.h"
#include "vlm/reverb/convolution.h"
#include "vlm/reverb/engines.h"

using namespace vlm::dsp;

namespace {

// Noise fills frames 0 to 7999 and the stored samples sit at 4000 and 8000. Another length would
// move all of these and stretch the ramps, so the recorded digests would no longer apply.
constexpr std::size_t kFrames = 16000;

// Which lanes a case automates; each is a ramp between two control values, converted the way the
// record readers convert lanes (percent controls to fractions).
enum LaneBits : unsigned {
  // Each lane has a bit of its own, so a setting can join several with |, and render tests them
  // one by one. kIrHi | kIrLo, for example, is 0x180.
  kDecay = 1u << 0,
  kDensity = 1u << 1,
  kDiffusion = 1u << 2,
  kMod = 1u << 3,
  kHighDamp = 1u << 4,
  kLowDamp = 1u << 5,
  kPreDelay = 1u << 6,
  kIrHi = 1u << 7,
  kIrLo = 1u << 8,
};

// One row of controls that is rendered through all four engines. Rows are filled by position, so
// the order of these fields must match the table. The name is also the key that links a row to its
// digests.
struct Setting {
  const char* name;
  // Density, diffusion, mod and the dampings are fractions here, while the density ramp ends below
  // are in percent. In sparse_bright_mod the values read as 48000 Hz, decay 6, density 0.2,
  // diffusion 0, mod 0.6, no damping and 25 ms of pre-delay.
  double sr, decay, density, diffusion, mod, high_damp, low_damp, pre_delay_ms, ir_hi_db, ir_lo_db;
  // Zero means a fully static case. The static values above are passed on even when a bit is set.
  unsigned lanes;
  float density_from, density_to;  // percent, when kDensity is set
};

// Density ramps choose how many complete runs the engines crossfade: one (flat), two, three.
const Setting kSettings[] = {
    {"defaults", 44100, 3.0, 0.7, 0.5, 0.0, 0.3, 0.1, 0, 0, 0, 0, 0, 0},
    {"dark_dense", 44100, 1.2, 1.0, 0.9, 0.0, 0.9, 0.6, 0, -9, -6, 0, 0, 0},
    {"sparse_bright_mod", 48000, 6.0, 0.2, 0.0, 0.6, 0.0, 0.0, 25, 0, 0, 0, 0, 0},
    {"mod_below_threshold", 44100, 2.0, 0.5, 0.3, 0.004, 0.5, 0.011, 5, 0, 0, 0, 0, 0},
    {"decay_lane", 44100, 3.0, 0.7, 0.5, 0.0, 0.3, 0.1, 0, 0, 0, kDecay, 0, 0},
    {"density_flat_lane", 44100, 3.0, 0.7, 0.5, 0.0, 0.3, 0.1, 0, 0, 0, kDensity, 50, 50},
    {"density_narrow_lane", 44100, 3.0, 0.7, 0.5, 0.0, 0.3, 0.1, 0, 0, 0, kDensity, 40, 48},
    {"density_wide_lane", 44100, 3.0, 0.7, 0.5, 0.0, 0.3, 0.1, 0, 0, 0, kDensity, 0, 100},
    {"diffusion_lane", 44100, 3.0, 0.7, 0.5, 0.0, 0.3, 0.1, 0, 0, 0, kDiffusion, 0, 0},
    {"mod_lane", 44100, 3.0, 0.7, 0.5, 0.0, 0.3, 0.1, 0, 0, 0, kMod, 0, 0},
    {"high_damp_lane", 44100, 3.0, 0.7, 0.5, 0.0, 0.3, 0.1, 0, 0, 0, kHighDamp, 0, 0},
    {"low_damp_lane", 44100, 3.0, 0.7, 0.5, 0.0, 0.3, 0.1, 0, 0, 0, kLowDamp, 0, 0},
    {"pre_delay_lane", 44100, 3.0, 0.7, 0.5, 0.0, 0.3, 0.1, 0, 0, 0, kPreDelay, 0, 0},
    {"shelf_lanes", 44100, 3.0, 0.7, 0.5, 0.0, 0.3, 0.1, 0, -3, -3, kIrHi | kIrLo, 0, 0},
    {"every_lane", 48000, 2.0, 0.4, 0.6, 0.3, 0.4, 0.3, 10, -6, -12,
     kDecay | kDensity | kDiffusion | kMod | kHighDamp | kLowDamp | kPreDelay | kIrHi | kIrLo, 10, 90},
};

// A recorded result, found by the pair of engine and setting names; the order of the rows does not
// matter.
struct Digest {
  const char* engine;
  const char* setting;
  // Covers every sample of both channels, so it decides whether a render is unchanged, but says
  // nothing about how large a change is.
  uint64_t hash;
  // Compared exactly, not within a tolerance. The input is still noise at n/4, so that sample
  // contains dry signal, while at n/2 the input has just gone silent and both samples hold the
  // reverb alone.
  float l_quarter, l_mid, r_mid;  // samples n/4 (left) and n/2 (both sides)
};

// Recorded from the engines before their refactoring onto the shared stages.
const Digest kDigests[] = {
    {"schroeder", "defaults", 0x3d012c1189fe4c5full, 0.130642116f, -0.00235594064f, -0.00503728446f},
    {"schroeder", "dark_dense", 0x194758a4c9c6d538ull, 0.0707942992f, 0.000783634721f, -0.00342544354f},
    {"schroeder", "sparse_bright_mod", 0x6431765ed802331dull, 0.112289861f, 0.00661367225f, 0.00901547819f},
    {"schroeder", "mod_below_threshold", 0xc4fac6d64324dcf7ull, 0.113723777f, 0.000138351228f,
     -0.00294618797f},
    {"schroeder", "decay_lane", 0x06c87949bf478e2full, 0.123327777f, -0.000105365194f, -0.00438509788f},
    {"schroeder", "density_flat_lane", 0xb18d7e144b76a47aull, 0.134445369f, 0.00116648374f, -0.00171367801f},
    {"schroeder", "density_narrow_lane", 0xd883126bf5f54c06ull, 0.134462833f, 0.00214005448f,
     -0.00243588770f},
    {"schroeder", "density_wide_lane", 0xf00d295c4cca8ae4ull, 0.132665455f, 0.00271426607f, -0.00334741711f},
    {"schroeder", "diffusion_lane", 0x2de5f8f52c86294full, 0.0841749758f, -0.00223789690f, -0.00470997812f},
    {"schroeder", "mod_lane", 0x9821422b536e7d01ull, 0.127249494f, -0.00170801079f, -0.00422860915f},
    {"schroeder", "high_damp_lane", 0xee69611151cfa0f4ull, 0.118829384f, 0.00145255111f, -0.00362401409f},
    {"schroeder", "low_damp_lane", 0xcd7417032617e8adull, 0.130157769f, -0.00315406080f, -0.00417179288f},
    {"schroeder", "pre_delay_lane", 0xfb92bbfa9075cc98ull, 0.0713481680f, 0.00122356275f, 0.00703291828f},
    {"schroeder", "shelf_lanes", 0x3d012c1189fe4c5full, 0.130642116f, -0.00235594064f, -0.00503728446f},
    {"schroeder", "every_lane", 0xfd921cc44b26c8eaull, 0.0764574111f, -0.00124121527f, 0.000904478598f},
    {"fdn", "defaults", 0x07fa8c744ad18cabull, 0.0603936091f, -0.00318754488f, -0.00536421966f},
    {"fdn", "dark_dense", 0x3aa8ddf06a22022bull, 0.0743051097f, 0.00342204538f, 0.00295838853f},
    {"fdn", "sparse_bright_mod", 0x01d60e17c50d58c8ull, 0.114480026f, 0.00551322335f, -0.000538218068f},
    {"fdn", "mod_below_threshold", 0x44448e2123f842efull, 0.159993678f, 0.00583267491f, -0.00674112700f},
    {"fdn", "decay_lane", 0xd59da961ded482d9ull, 0.0586525761f, -0.00330775231f, -0.00433784211f},
    {"fdn", "density_flat_lane", 0x97211a6d48fae543ull, 0.0857813656f, 0.00669555832f, -0.00957120210f},
    {"fdn", "density_narrow_lane", 0xda60c894cb6125e8ull, 0.116847754f, 0.0106952898f, -0.000751595362f},
    {"fdn", "density_wide_lane", 0x68b0b96791df4138ull, 0.102860346f, 0.00856489502f, -0.00973714888f},
    {"fdn", "diffusion_lane", 0x8f467e87cb66bd22ull, 0.0821539611f, -0.00268365163f, -0.00501295505f},
    {"fdn", "mod_lane", 0x7a8da412f6558c1eull, 0.0614293255f, -0.00275598979f, -0.00566462614f},
    {"fdn", "high_damp_lane", 0x46bd9e2da2a46724ull, 0.0686231628f, -0.00290609337f, -0.00383911608f},
    {"fdn", "low_damp_lane", 0x22f9cd6dc6949439ull, 0.0601907000f, -0.00275186589f, -0.00508889463f},
    {"fdn", "pre_delay_lane", 0xd34c0ad7a08f57abull, 0.0974391773f, 0.00507611455f, -0.00638846727f},
    {"fdn", "shelf_lanes", 0x07fa8c744ad18cabull, 0.0603936091f, -0.00318754488f, -0.00536421966f},
    {"fdn", "every_lane", 0x3d0c1e4f9e9850b8ull, 0.0685080662f, -3.20507183e-06f, -0.000817851746f},
    {"plate", "defaults", 0x7cd4ea200e3f9fc9ull, 0.101214781f, -0.00122300466f, 0.00589380087f},
    {"plate", "dark_dense", 0x475de75160987cb7ull, 0.0983811766f, -0.00283419807f, -0.00296820002f},
    {"plate", "sparse_bright_mod", 0x3f2b218616af73c2ull, 0.0768094808f, -0.00316898245f, 0.00177999458f},
    {"plate", "mod_below_threshold", 0xc6a482625259eb57ull, 0.109501339f, -0.00535782706f, -0.00209548138f},
    {"plate", "decay_lane", 0x3a6867cd93a43d57ull, 0.101214781f, -0.00122300466f, 0.00589380087f},
    {"plate", "density_flat_lane", 0xda576f81b3a5163eull, 0.0909462124f, -0.00209220848f, -0.00160459348f},
    {"plate", "density_narrow_lane", 0x3198e54cdbd79ccdull, 0.0860973373f, 0.00155726587f, -0.00473212171f},
    {"plate", "density_wide_lane", 0x3e811e8625afb62aull, 0.0859576836f, -0.00209031580f, -0.00159945537f},
    {"plate", "diffusion_lane", 0xc630b503868b0291ull, 0.101159953f, -0.00150992279f, 0.00593511574f},
    {"plate", "mod_lane", 0x958dccab05bc76f8ull, 0.0977684110f, 0.00122786360f, 0.00334131951f},
    {"plate", "high_damp_lane", 0x6f9934c4730c0075ull, 0.100259170f, -0.00173365301f, 0.00533220265f},
    {"plate", "low_damp_lane", 0x6eb7c542c9b523d5ull, 0.101197138f, -0.00158737786f, 0.00551819429f},
    {"plate", "pre_delay_lane", 0x4224b3c57178bc34ull, 0.0810396671f, 0.000188475038f, 0.000140726945f},
    {"plate", "shelf_lanes", 0x7cd4ea200e3f9fc9ull, 0.101214781f, -0.00122300466f, 0.00589380087f},
    {"plate", "every_lane", 0x84bdd0efc27c9ebcull, 0.0869412646f, 0.000644707819f, -0.00104280631f},
    {"convolution", "defaults", 0x2b0e096d6ce83d7eull, 0.0892663300f, 0.00000000f, 0.00000000f},
    {"convolution", "dark_dense", 0xfbb7ba3a308eb664ull, 0.0892488882f, 0.00000000f, 0.00000000f},
    {"convolution", "sparse_bright_mod", 0xaa820a6abf9def45ull, 0.0889243484f, 0.00000000f, 0.00000000f},
    {"convolution", "mod_below_threshold", 0x47a338a740cc42e7ull, 0.0890141577f, 0.00000000f, 0.00000000f},
    {"convolution", "decay_lane", 0x2b0e096d6ce83d7eull, 0.0892663300f, 0.00000000f, 0.00000000f},
    {"convolution", "density_flat_lane", 0x2b0e096d6ce83d7eull, 0.0892663300f, 0.00000000f, 0.00000000f},
    {"convolution", "density_narrow_lane", 0x2b0e096d6ce83d7eull, 0.0892663300f, 0.00000000f, 0.00000000f},
    {"convolution", "density_wide_lane", 0x2b0e096d6ce83d7eull, 0.0892663300f, 0.00000000f, 0.00000000f},
    {"convolution", "diffusion_lane", 0x2b0e096d6ce83d7eull, 0.0892663300f, 0.00000000f, 0.00000000f},
    {"convolution", "mod_lane", 0x2b0e096d6ce83d7eull, 0.0892663300f, 0.00000000f, 0.00000000f},
    {"convolution", "high_damp_lane", 0x2b0e096d6ce83d7eull, 0.0892663300f, 0.00000000f, 0.00000000f},
    {"convolution", "low_damp_lane", 0x2b0e096d6ce83d7eull, 0.0892663300f, 0.00000000f, 0.00000000f},
    {"convolution", "pre_delay_lane", 0x14de41b3f01c07ecull, 0.0897143930f, 2.00615159e-06f,
     -1.12187115e-06f},
    {"convolution", "shelf_lanes", 0xa7ee44ec67a455e2ull, 0.0891997218f, 3.14070326e-34f, -3.37623846e-35f},
    {"convolution", "every_lane", 0x19fdcaeecc8f0521ull, 0.0926932618f, -9.08537345e-07f, 3.07899739e-07f},
};

// Both ends are reached: ramp(0, 80) starts at 0 and gives 80 at frame 15999. The product is
// formed in float and only the division and sum run in double, so reordering this expression could
// alter last bits and with them the digests of the automated cases.
std::vector<float> ramp(float from, float to) {
  std::vector<float> v(kFrames);
  for (std::size_t i = 0; i < kFrames; i++)
    v[i] = static_cast<float>(from + (to - from) * i / (kFrames - 1.0));
  return v;
}

// 64-bit FNV-1a over the left channel and then the right, so swapping unequal channels changes the
// result as well.
uint64_t fnv1a(const std::vector<float>& l, const std::vector<float>& r) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (const auto* v : {&l, &r}) {
    for (float x : *v) {
      uint32_t bits;
      // Hashes the stored bit pattern instead of the value, which tells 0.0f from -0.0f although
      // they compare equal.
      std::memcpy(&bits, &x, sizeof bits);
      for (int b = 0; b < 4; b++) {
        // Bytes are taken by shifting, lowest first, so the hash does not depend on the byte order
        // of the machine: 1.0f, or 0x3f800000, is fed as 00, 00, 80, 3f.
        h ^= (bits >> (8 * b)) & 0xffu;
        // Unsigned overflow wraps modulo 2^64, which the hash relies on.
        h *= 0x100000001b3ull;
      }
    }
  }
  return h;
}

// The buffers hold the dry input first and the engine then overwrites them with its output, so
// they are meaningful only once status is kOk.
struct Render {
  std::vector<float> l, r;
  ReverbStatus status = ReverbStatus::kOk;
};

// Builds input, controls and lanes afresh for one case, so no case depends on those rendered
// before it.
Render render(const std::string& engine, const Setting& s) {
  Render out;
  out.l.resize(kFrames);
  out.r.resize(kFrames);
  // Restarted with the same seed in each call, so all engines and settings hear the same noise.
  Prng rng(0x5eed);
  for (std::size_t i = 0; i < kFrames; i++) {
    // Noise in the first half, then silence so that the tails are heard alone.
    const double g = i < kFrames / 2 ? 0.5 : 0.0;
    // Left and right draw in turn from one generator; drawing a whole channel at a time would give
    // different input and different hashes.
    out.l[i] = static_cast<float>(rng.bipolar() * g);
    out.r[i] = static_cast<float>(rng.bipolar() * g);
  }
  ReverbParams p;
  p.sr = s.sr;
  p.decay = s.decay;
  p.density = s.density;
  p.diffusion = s.diffusion;
  p.mod = s.mod;
  p.high_damp = s.high_damp;
  p.low_damp = s.low_damp;
  p.pre_delay_ms = s.pre_delay_ms;
  p.ir_hi_db = s.ir_hi_db;
  p.ir_lo_db = s.ir_lo_db;
  // A mix between 0 and 1 puts both the dry and the wet path into the hash.
  p.mix = 0.75;
  // Takes its vector by value, converts that copy in place and hands it back, so 50 becomes 0.5.
  auto percent = [](std::vector<float> v) {
    convert_lane(ParamConvert::kPercent, v.data(), v.size());
    return v;
  };
  // All ramps are built for each case, but only the selected ones are attached below. They stay
  // named locals because the lanes hold bare pointers into them until processing ends. Decay,
  // pre-delay and the shelves skip the percent conversion as their ramps are already in the
  // engines' units. High damping falls while low damping rises, and the two shelves also move in
  // opposite directions.
  const auto decay = ramp(0.5f, 6.0f), density = percent(ramp(s.density_from, s.density_to)),
             diffusion = percent(ramp(0, 100)), mod = percent(ramp(0, 100)),
             high_damp = percent(ramp(100, 0)), low_damp = percent(ramp(0, 100)), pre_delay = ramp(0, 80),
             ir_hi = ramp(0, -18), ir_lo = ramp(-18, 0);
  // A lane left null makes the engine use the static control from p.
  ReverbLanes lanes;
  if (s.lanes & kDecay) lanes.decay = decay.data();
  if (s.lanes & kDensity) lanes.density = density.data();
  if (s.lanes & kDiffusion) lanes.diffusion = diffusion.data();
  if (s.lanes & kMod) lanes.mod = mod.data();
  if (s.lanes & kHighDamp) lanes.high_damp = high_damp.data();
  if (s.lanes & kLowDamp) lanes.low_damp = low_damp.data();
  if (s.lanes & kPreDelay) lanes.pre_delay = pre_delay.data();
  // The recorded hashes of schroeder, fdn and plate are the same for shelf_lanes as for defaults,
  // so the shelf controls must leave those engines untouched. In the same way, the decay, density,
  // diffusion, mod and damping lanes must not change the convolution.
  if (s.lanes & kIrHi) lanes.ir_hi = ir_hi.data();
  if (s.lanes & kIrLo) lanes.ir_lo = ir_lo.data();

  // Convolution has its own entry point because it also needs an impulse response.
  if (engine == "convolution") {
    std::vector<float> hl(3000), hr(3000);
    Prng ir_rng(11);
    for (std::size_t i = 0; i < hl.size(); i++) {
      // The response fades to exp(-3), about 0.05, at frame 1500 and to about 0.0025 at its end.
      const double env = std::exp(-6.0 * static_cast<double>(i) / hl.size());
      hl[i] = static_cast<float>(ir_rng.bipolar() * env);
      hr[i] = static_cast<float>(ir_rng.bipolar() * env);
    }
    // The source only points into hl and hr, so processing has to finish inside this block. Its
    // rate stays at 44100 while some settings run at 48000, which brings a response at a foreign
    // rate into the digests.
    const IrSource ir{hl.data(), hr.data(), hl.size(), 44100.0};
    out.status = convolution_process(out.l.data(), out.r.data(), kFrames, p, lanes, ir);
    return out;
  }
  // Any name other than fdn and plate selects Schroeder here. A misspelt engine would still
  // render, but the test would then find no digest under that name.
  const ReverbEngine e = engine == "fdn"     ? ReverbEngine::kFdn
                         : engine == "plate" ? ReverbEngine::kPlate
                                             : ReverbEngine::kSchroeder;
  out.status = reverb_process(e, out.l.data(), out.r.data(), kFrames, p, lanes);
  return out;
}

// Returns a pointer into the static table, or null for an unknown name. The test uses it to look
// from the digests back to the settings.
const Setting* find_setting(const char* name) {
  for (const Setting& s : kSettings) {
    if (std::strcmp(s.name, name) == 0) return &s;
  }
  return nullptr;
}

}  // namespace

// Renders 4 engines times 15 settings, 60 cases, and looks each one up in the recorded table.
// Differences are reported without stopping, so one run shows all the cases that moved.
TEST(ReverbDigest, EnginesRenderBitForBitAsRecorded) {
  std::string table;  // the digest lines for every case, printed when any case differs
  bool all_match = true;
  for (const char* engine : {"schroeder", "fdn", "plate", "convolution"}) {
    for (const Setting& s : kSettings) {
      const Render out = render(engine, s);
      // A failed render ends the whole test at once, before the table is printed, since its
      // samples would mean nothing.
      ASSERT_EQ(out.status, ReverbStatus::kOk) << engine << " " << s.name;
      const uint64_t h = fnv1a(out.l, out.r);
      char line[200];
      // The line is laid out as a row of kDigests. Nine significant digits bring a float back
      // exactly, and # keeps the decimal point, so zero prints as 0.00000000f; a bare 0f would not
      // compile. %016 keeps leading zeros in the hash.
      std::snprintf(line, sizeof line, "    {\"%s\", \"%s\", 0x%016" PRIx64 "ull, %#.9gf, %#.9gf, %#.9gf},\n",
                    engine, s.name, h, out.l[kFrames / 4], out.l[kFrames / 2], out.r[kFrames / 2]);
      // Added before the lookup, so a case without a record still appears in the printed table.
      table += line;
      const Digest* want = nullptr;
      for (const Digest& d : kDigests) {
        if (std::strcmp(d.engine, engine) == 0 && std::strcmp(d.setting, s.name) == 0) want = &d;
      }
      // A new setting or engine without a recorded row counts as a failure instead of being passed
      // over.
      if (!want) {
        ADD_FAILURE() << "no recorded digest for " << engine << " " << s.name;
        all_match = false;
        continue;
      }
      // The three samples are checked ahead of the hash, so a failure message shows the size of a
      // change and not just two unlike hashes.
      EXPECT_EQ(out.l[kFrames / 4], want->l_quarter) << engine << " " << s.name;
      EXPECT_EQ(out.l[kFrames / 2], want->l_mid) << engine << " " << s.name;
      EXPECT_EQ(out.r[kFrames / 2], want->r_mid) << engine << " " << s.name;
      EXPECT_EQ(h, want->hash) << engine << " " << s.name;
      // Follows the hash alone, as it already covers the three samples.
      all_match = all_match && h == want->hash;
    }
  }
  // The opposite check: a row whose setting was renamed or removed would otherwise sit in the
  // table without ever being compared.
  for (const Digest& d : kDigests) EXPECT_NE(find_setting(d.setting), nullptr) << d.setting;
  // Printed once, after all cases, and with the matching rows too, so the output is a complete
  // table.
  if (!all_match) ADD_FAILURE() << "digests now:\n" << table;
}
