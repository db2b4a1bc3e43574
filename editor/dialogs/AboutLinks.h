#pragma once

/** The maker's pages that the About box links to: the one place to change them. The
    placeholders use a domain reserved for examples, so they point at nobody. */
namespace AboutLinks
{
inline constexpr const char* websiteText = "tonewright.example";
inline constexpr const char* websiteUrl = "https://tonewright.example/";
inline constexpr const char* feedbackUrl = "https://tonewright.example/feedback";
} // namespace AboutLinks
