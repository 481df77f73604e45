# The scaling curves of bench/run: time per object against the number of
# objects, for the store and its floors, and memory kept per object.
#   gnuplot -e "data='scaling.dat'; output='scaling.png'" bench/scaling.gp
set terminal pngcairo size 1300,560 font "sans,10"
set output output
set multiplot layout 1,2 title "zelxml scaling, reference shape (five attributes and one reference per object)"
set logscale x
set xrange [500:2000000]
set format x "10^{%L}"
set xlabel "objects"
set grid
set title "time per object (solid: the store; dashed: its floor)"
set logscale y
set yrange [0.05:50]
set ylabel "µs per object"
set key outside bottom center horizontal maxrows 3
plot data using 1:2 with linespoints lw 2 lc 1 pt 7 title "full load, warm", \
     data using 1:10 with linespoints lw 2 lc 2 pt 5 title "full load, fresh process", \
     data using 1:3 with linespoints dt 2 lc 1 pt 6 title "pugixml parse, warm", \
     data using 1:11 with linespoints dt 2 lc 2 pt 4 title "pugixml parse, fresh process", \
     data using 1:4 with linespoints lw 2 lc 3 pt 9 title "save, no fsync", \
     data using 1:5 with linespoints dt 2 lc 3 pt 8 title "one write per file", \
     data using 1:6 with linespoints lw 2 lc 4 pt 11 title "temporary load", \
     data using 1:7 with linespoints dt 2 lc 4 pt 10 title "pugixml parse of its file", \
     data using 1:8 with linespoints lw 2 lc 7 pt 13 title "temporary save, no fsync", \
     data using 1:9 with linespoints dt 2 lc 7 pt 12 title "one write of its file"
unset logscale y
set title "memory kept after full load"
set ylabel "bytes per object"
set yrange [0:800]
set key inside top right vertical
plot data using 1:12 with linespoints lw 2 lc 1 pt 7 title "heap kept per object", \
     250 with lines dt 3 lc 8 title "target: 250 B per object"
unset multiplot
