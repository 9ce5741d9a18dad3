// The resource library holds only generated data; this file gives the static
// library one object of its own so that every toolchain accepts it.
namespace kv5 {
extern const int kResourceLibraryAnchor = 0;
}
