# What the bench scripts share; each sources it with here set to bench/.
#
#   root                             the tree
#   grey_picture WIDTH HEIGHT PATH   the benchmarks' picture, grey noise of
#                                    a fixed seed so that every script and
#                                    every run measures the same pixels;
#                                    made unless PATH is there already
root=$(cd "$here/.." && pwd)

grey_picture() {
    [ -f "$3" ] || pgmnoise -randomseed=7 "$1" "$2" >"$3"
}
