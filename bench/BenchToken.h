// SPDX-License-Identifier: Apache-2.0
// The SoftHSM2 tokens the benchmarks work on. A token of size N holds N identities, each
// a certificate, its public key and its private key (an EC P-256 key of its own) under
// one label and one CKA_ID, as the client's PKCS#12 import stores them. They are made once with raw PKCS#11 calls
// (C_CreateObject of every object) and kept under the build directory, so later runs
// start at once; a token whose making was cut short is made again.
#pragma once

#include <string>

// The user PIN of every benchmark token: a throw-away token's, never a person's.
inline constexpr char kBenchUserPin[] = "bench-1234";
inline constexpr char kBenchSoPin[] = "bench-so-1234";

struct BenchToken {
    std::string name;  // "n100", "import"
    std::string dir;   // holds softhsm2.conf and tokens/
    int identities = 0;

    [[nodiscard]] std::string ConfigPath() const { return dir + "/softhsm2.conf"; }
    [[nodiscard]] std::string TokenDir() const { return dir + "/tokens"; }
};

// Where tokens and other files of the benchmarks are kept: $KELDAR_BENCH_CACHE, else
// bench-tokens in the build directory.
std::string BenchCacheDir();

// Makes a private directory (mode 0700) and its missing parents; throws when it cannot.
void MakePrivateDirectory(const std::string& path);

// The token called name holding that many identities, made when missing. Loads SoftHSM2
// while making it: call it while no benchmark token is loaded. Throws std::runtime_error.
BenchToken EnsureBenchToken(const std::string& name, int identities);
