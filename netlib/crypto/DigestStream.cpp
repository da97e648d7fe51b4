#include "netlib/crypto/DigestStream.h"

#include "netlib/base/BaseFunctions.h"
#include "netlib/crypto/HashId.h"

#include <new>
#include <type_traits>

DigestStream::DigestStream(int hashId)
{
    switch (hashId) {
    case kHashSha384:
        m_ctx.emplace<Sha2>(Sha2::kSha384);
        break;
    case kHashSha512:
        m_ctx.emplace<Sha2>(Sha2::kSha512);
        break;
    case kHashSha256:
        m_ctx.emplace<Sha2>(Sha2::kSha256);
        break;
    case kHashMd2:
        m_ctx.emplace<Md2>();
        break;
    case kHashMd5:
        m_ctx.emplace<Md5>();
        break;
    case kHashSha1:
        std::get<Sha1>(m_ctx).initialize();
        break;
    default:
        // No digest of its own: never stand in another one.
        m_ctx.emplace<std::monostate>();
        break;
    }
}

DigestStream DigestStream::md4()
{
    DigestStream d;
    d.m_ctx.emplace<Md4>();
    return d;
}

void DigestStream::update(const unsigned char *data, uint32_t count)
{
    std::visit(
        [&](auto &ctx) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(ctx)>, std::monostate>)
                ctx.update(data, count);
        },
        m_ctx);
}

void DigestStream::final(unsigned char *out)
{
    std::visit(
        [&](auto &ctx) {
            if constexpr (!std::is_same_v<std::decay_t<decltype(ctx)>, std::monostate>)
                ctx.final(out);
        },
        m_ctx);
}

int DigestStream::digestLength() const
{
    if (auto *sha2 = std::get_if<Sha2>(&m_ctx))
        return sha2->digestLength();
    if (!valid())
        return 0;
    return std::holds_alternative<Sha1>(m_ctx) ? Sha1::kDigestLength : 16;
}

int DigestStream::hmacBlockLength(int hashId)
{
    // HMAC-MD2 keeps a 64-byte block, unlike RFC 2104's 16 (MD2's own block).
    return hashId == kHashSha384 || hashId == kHashSha512 ? 128 : 64;
}

void DigestStream::wipe()
{
    // Zero the whole object, then build a fresh one of the same kind in its
    // place: the zeroing also cleared what makes the object an object.
    std::visit(
        [](auto &ctx) {
            using T = std::decay_t<decltype(ctx)>;
            if constexpr (std::is_same_v<T, Sha2>) {
                const int kind = ctx.kind();
                secureZero(&ctx, sizeof ctx);
                new (&ctx) Sha2(kind);
            } else if constexpr (!std::is_same_v<T, std::monostate>) {
                secureZero(&ctx, sizeof ctx);
                new (&ctx) T();
            }
        },
        m_ctx);
}
