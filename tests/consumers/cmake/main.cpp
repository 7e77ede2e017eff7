// Converts two colours and measures them through the installed library.
#include <varnelo.h>

#if defined(VARNELO_EXPECT_STATIC) && !defined(VARNELO_STATIC)
#    error "the static package does not define VARNELO_STATIC for its hosts"
#endif

#include <cstdio>
#include <cstring>

int main() {
    ColorFeature a, b;
    std::memset(&a, 0, sizeof a);
    std::memset(&b, 0, sizeof b);
    Rgb2Cmyk_Max(200, 100, 50, &a, 1);
    Rgb2Cmyk_Max(100, 50, 25, &b, 1);
    float ratio = 0.0f;
    const float score = Cmp_FeatLv3CMYK(&a, &b, nullptr, 1, &ratio);
    std::printf("fnVarnelo %d m %.9g line %.9g score %.9g ratio %.9g\n", fnVarnelo(),
                static_cast<double>(a.m),
                static_cast<double>(cmp_featLv3PointToLine(&a, &b, nullptr)),
                static_cast<double>(score), static_cast<double>(ratio));
    return fnVarnelo() == 42 && a.m == 0.5f && score == 1.0f && ratio == 1.0f ? 0 : 1;
}
