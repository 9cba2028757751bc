#!/usr/bin/perl
# Writes a two-language file to standard output: lines of words of the first language
# (1 to 12 words of 1 to 9 bytes, a line end after three groups in ten) alternating with
# runs of 2 to 61 bytes of the second. A 1 MiB pattern, the same for every run, repeated.
# Usage: two_language.pl MIB [letters|printable] [SECOND]
#   letters: the first language is a to z; printable: the bytes 33 to 126 (so the text holds
#   < and > and the other signs), without those of the second language.
#   SECOND: the second language's byte values as ranges, e.g. 128-175,224-241 (default
#   128-255).
use strict;
use warnings;
my ($mib, $text, $second) = @ARGV;
$text //= 'letters';
$second //= '128-255';
my %listed;
my @second;
for my $range (split /,/, $second) {
  my ($low, $high) = split /-/, $range;
  $high //= $low;
  for ($low .. $high) { push @second, $_; $listed{$_} = 1; }
}
my @first = grep { !$listed{$_} } ($text eq 'printable' ? (33 .. 126) : (97 .. 122));
@second = grep { $_ >= 128 } @second;  # ASCII bytes of the table stay out of the text
srand(7);
my $out = '';
while (length($out) < 1048576) {
  my @words = map { join '', map { chr($first[int(rand(@first))]) } 1 .. 1 + int(rand(9)) } 1 .. 1 + int(rand(12));
  $out .= join(' ', @words) . (rand() < 0.3 ? "\n" : ' ');
  $out .= join '', map { chr($second[int(rand(@second))]) } 1 .. 2 + int(rand(60));
}
binmode STDOUT;
print substr($out, 0, 1048576) x $mib;
