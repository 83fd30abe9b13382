// A library of a host's whose thread-local storage is initial-exec: each copy of it that the host
// loads at run time takes 16 bytes of the static TLS block's room (guest_test.cpp).
__attribute__((tls_model("initial-exec"), aligned(16))) __thread char g_hog[16];

char* Hog(void) { return g_hog; }
