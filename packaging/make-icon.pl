#!/usr/bin/perl
# Draws intro.exe's icon and writes it as a Windows icon file: one 32 x 32 picture with
# 32-bit colour and alpha (Windows scales it for the 16 x 16 and 48 x 48 places). The
# drawing is the sample splash in small: a rounded tile with its blue gradient and its
# magenta frame, and a light "i" on it. Edges are smoothed by 4 x 4 samples a pixel.
#   perl packaging/make-icon.pl [OUT.ico]        (default: packaging/intro.ico)
# Only perl itself is needed. The file is the same on every run, so it is kept in the
# repository and remade only when the drawing changes.
use strict;
use warnings;
use File::Basename qw(dirname);

my $out = $ARGV[0] // dirname($0) . '/intro.ico';

my $size = 32;         # pixels a side
my $samples = 4;       # samples a side in each pixel
my $margin = 1;        # transparent pixels around the tile
my $radius = 7;        # of the tile's corners
my $frame = 2;         # width of the magenta frame
my @top = (0x20, 0x3a, 0x60);       # the sample's gradient, top row
my @bottom = (0x5d, 0x8f, 0xc0);    # and bottom row
my @magenta = (0xff, 0x00, 0xff);
my @letter = (0xf4, 0xf1, 0xe8);

# Distance from (x, y) to the edge of a rounded rectangle: negative inside.
sub rounded_box {
  my ($x, $y, $x0, $y0, $x1, $y1, $r) = @_;
  my $cx = ($x0 + $x1) / 2;
  my $cy = ($y0 + $y1) / 2;
  my $qx = abs($x - $cx) - (($x1 - $x0) / 2 - $r);
  my $qy = abs($y - $cy) - (($y1 - $y0) / 2 - $r);
  my $ox = $qx > 0 ? $qx : 0;
  my $oy = $qy > 0 ? $qy : 0;
  my $inside = ($qx > $qy ? $qx : $qy);
  $inside = 0 if $inside > 0;
  return sqrt($ox * $ox + $oy * $oy) + $inside - $r;
}

# The colour of one sample point, or undef where the tile is not.
sub colour_at {
  my ($x, $y) = @_;
  my $edge = rounded_box($x, $y, $margin, $margin, $size - $margin, $size - $margin, $radius);
  return undef if $edge > 0;
  return \@magenta if $edge > -$frame;
  # The "i": a round dot over a stem with round ends.
  my ($dx, $dy) = ($x - 16, $y - 9.5);
  return \@letter if $dx * $dx + $dy * $dy <= 2.6 * 2.6;
  return \@letter if rounded_box($x, $y, 13.8, 13.5, 18.2, 25.5, 2.2) <= 0;
  my $t = ($y - $margin) / ($size - 2 * $margin);
  return [map { $top[$_] + ($bottom[$_] - $top[$_]) * $t } 0 .. 2];
}

# Pixels as rows top to bottom of [blue, green, red, alpha], alpha not premultiplied.
my @rows;
for my $py (0 .. $size - 1) {
  my @row;
  for my $px (0 .. $size - 1) {
    my @sum = (0, 0, 0);
    my $covered = 0;
    for my $sy (0 .. $samples - 1) {
      for my $sx (0 .. $samples - 1) {
        my $c = colour_at($px + ($sx + 0.5) / $samples, $py + ($sy + 0.5) / $samples);
        next unless $c;
        $covered++;
        $sum[$_] += $c->[$_] for 0 .. 2;
      }
    }
    if ($covered == 0) {
      push @row, [0, 0, 0, 0];
      next;
    }
    my @rgb = map { int($sum[$_] / $covered + 0.5) } 0 .. 2;
    push @row, [$rgb[2], $rgb[1], $rgb[0], int(255 * $covered / ($samples * $samples) + 0.5)];
  }
  push @rows, \@row;
}

# The bitmap as an icon holds it: a BITMAPINFOHEADER of twice the height (colour and
# mask), the colour rows bottom to top, then the 1-bit mask (1: transparent), each row
# padded to 4 bytes.
my $mask_row_bytes = int(($size + 31) / 32) * 4;
my $colour = '';
my $mask = '';
for my $row (reverse @rows) {
  my $bits = '';
  for my $p (@$row) {
    $colour .= pack('C4', @$p);
    $bits .= $p->[3] == 0 ? '1' : '0';
  }
  $bits .= '0' x ($mask_row_bytes * 8 - $size);
  $mask .= pack('B*', $bits);
}
my $header = pack('V l< l< v v V V l< l< V V', 40, $size, 2 * $size, 1, 32, 0,
  length($colour) + length($mask), 0, 0, 0, 0);
my $image = $header . $colour . $mask;

# ICONDIR (reserved, type 1 = icon, one image) and its ICONDIRENTRY.
my $entries_end = 6 + 16;
my $file = pack('v v v', 0, 1, 1)
  . pack('C C C C v v V V', $size, $size, 0, 0, 1, 32, length($image), $entries_end)
  . $image;

open(my $fh, '>:raw', $out) or die "make-icon: cannot write $out: $!\n";
print $fh $file;
close($fh) or die "make-icon: cannot write $out: $!\n";
print "$out (" . length($file) . " bytes)\n";
