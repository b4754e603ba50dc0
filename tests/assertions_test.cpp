// The callers' preconditions the kernels check in the sanitizer builds: a
// call that breaks one stops there, naming the condition, before any pixel
// is read or written out of place.

#include <gtest/gtest.h>

#include <functional>

#include "core/image.h"
#include "material/gloss_remap.h"
#include "material/retexture.h"

namespace {

// The call is stored rather than made, so it runs only inside the death check; the name labels a
// failure.
struct BrokenCall {
    const char* name;
    std::function<void()> call;
};

TEST(Assertions, KernelsStopOnPicturesOfTheWrongSize) {
#ifndef VELMORA_ASSERTIONS
    GTEST_SKIP() << "preconditions are checked only with VELMORA_ASSERTIONS";
#else
    // This style re-executes the test binary for each child instead of only forking, so threads
    // already running in the parent cannot upset it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ColorImage source(6, 4), gradients(6, 4), narrowGradients(5, 4), texture(3, 3);
    const GrayImage luminance(6, 4), shortLuminance(6, 3);
    const ByteImage matte(6, 4);
    const RetextureLook look;
    // The lambdas hold references to the pictures above, so they must run before this scope ends.
    const BrokenCall calls[] = {
        {"gloss remap into a smaller picture",
         [&] {
             GrayImage remapped(6, 4);
             ColorImage edited(2, 2);
             remapGloss(GlossCurve{}, source, luminance, matte, remapped, edited);
         }},
        {"glass over gradients of another size",
         [&] {
             ColorImage out;
             composeGlass(source, {matte, narrowGradients}, texture, nullptr, look, out);
         }},
        {"glass keeping highlights of another size",
         [&] {
             ColorImage out;
             // 4 x 6 has the same 24 pixels as the 6 x 4 matte, so comparing pixel counts alone
             // would miss the mismatch.
             const ByteImage highlights(4, 6);
             composeGlass(source, {matte, gradients}, texture, &highlights, look, out);
         }},
        {"texture with a display luminance of another size",
         [&] {
             ColorImage mapped(6, 4);
             wrapTexture({matte, gradients}, shortLuminance, texture, look, mapped);
         }},
        {"texture without a texture",
         [&] {
             ColorImage mapped(6, 4);
             wrapTexture({matte, gradients}, luminance, ColorImage(), look, mapped);
         }},
    };
    // Each call dies in its own child process, so the loop goes on to the next; stderr must match
    // either alternative.
    for (const BrokenCall& c : calls) EXPECT_DEATH(c.call(), "expected .*sameSize|expected .*empty") << c.name;
#endif
}

}  // namespace
