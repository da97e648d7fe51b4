/* The tests' outside judge for Twofish: nettle's implementation over whole
 * 16-byte blocks. Usage: twofish_judge enc|dec ecb|cbc KEYHEX IVHEX|- IN OUT.
 * The caller pads; a length that is not whole blocks is an error (exit 1). */
#include <nettle/cbc.h>
#include <nettle/twofish.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static size_t fromHex(const char *hex, uint8_t *out, size_t max)
{
    size_t n = strlen(hex) / 2;
    if (n > max)
        return 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned v;
        if (sscanf(hex + 2 * i, "%2x", &v) != 1)
            return 0;
        out[i] = (uint8_t)v;
    }
    return n;
}

int main(int argc, char **argv)
{
    if (argc != 7)
        return 2;
    const int enc = strcmp(argv[1], "enc") == 0, cbc = strcmp(argv[2], "cbc") == 0;
    uint8_t key[32], iv[16] = {0};
    size_t keyLen = fromHex(argv[3], key, sizeof key);
    if (cbc && fromHex(argv[4], iv, sizeof iv) != 16)
        return 2;
    FILE *f = fopen(argv[5], "rb");
    if (!f)
        return 1;
    static uint8_t in[1 << 20], out[1 << 20];
    size_t n = fread(in, 1, sizeof in, f);
    fclose(f);
    if (n % 16)
        return 1;
    struct twofish_ctx ctx;
    twofish_set_key(&ctx, keyLen, key);
    if (cbc)
        (enc ? cbc_encrypt : cbc_decrypt)(&ctx, (nettle_cipher_func *)(enc ? twofish_encrypt : twofish_decrypt), 16, iv,
                                          n, out, in);
    else
        (enc ? twofish_encrypt : twofish_decrypt)(&ctx, n, out, in);
    f = fopen(argv[6], "wb");
    if (!f || fwrite(out, 1, n, f) != n)
        return 1;
    fclose(f);
    return 0;
}
