# What the bench scripts share; each sources it with here set to bench/.
#
#   root                             the tree
#   grey_picture WIDTH HEIGHT PATH   the benchmarks' picture, grey noise of
#                                    a fixed seed so that every script and
#                                    every run measures the same pixels;
#                                    made unless PATH is there already
#   grey_square SIDE DIR             that picture SIDE x SIDE, as
#                                    DIR/greySIDE.pgm; prints the path
root=$(cd "$here/.." && pwd)

grey_picture() {
    [ -f "$3" ] || pgmnoise -randomseed=7 "$1" "$2" >"$3"
}

grey_square() {
    grey_picture "$1" "$1" "$2/grey$1.pgm" && echo "$2/grey$1.pgm"
}
