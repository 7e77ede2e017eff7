{ SPDX-License-Identifier: MIT }
{ Varnelo.pas under test: the records against the C header's offsets, the
  golden corpus through the unit's functions (the cases from the generator's
  library, built from tests/corpus), and the bulk functions against the
  per-call ones bit for bit.  Usage: VarneloTest REPO_ROOT LABEL }
program VarneloTest;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}
{$Q-}{$R-}
{$POINTERMATH ON}

uses
  Classes, SysUtils, Math, Varnelo;

const
  CasesLibrary = 'varnelo_corpus_cases';

type
  { corpus::Case as tests/corpus/cases.cpp lays it out: 304 bytes. }
  PCorpusCase = ^TCorpusCase;
  TCorpusCase = packed record
    Wide: array[0..2] of UInt32;
    Clamp: Int32;
    Prefill: TColorFeature;
    A, B: TColorFeature;
    ConvertA, ConvertB, HasList, Gap: Byte;
    List: TAltColorList;
    CompareType: Int32;
    Gray, RefDensity: UInt32;
  end;
  TCaseIs304Bytes = array[0..Ord(SizeOf(TCorpusCase) = 304) - 1] of Byte;

  TDigest = record
    H: UInt64;
    procedure Start;
    procedure AddByte(b: Byte);
    procedure Word(w: UInt32);
    procedure Rec(const f: TColorFeature);
  end;

  TWords = array of UInt32;

function corpus_cases: UInt32; cdecl; external CasesLibrary name 'corpus_cases';
procedure corpus_case(index: UInt32; k: PCorpusCase); cdecl; external CasesLibrary name 'corpus_case';
{ Hosts holding wider channel values pass them as they are. }
procedure ConvertWide(red, green, blue: UInt32; rec: PColorFeature; clamp: Int32);
  cdecl; external VarneloLibrary name 'Rgb2Cmyk_Max';

var
  Root, LabelText: string;
  Passed, Failed: Integer;

procedure TDigest.Start;
begin
  H := UInt64($CBF29CE484222325);
end;

procedure TDigest.AddByte(b: Byte);
begin
  H := (H xor b) * UInt64($100000001B3);
end;

procedure TDigest.Word(w: UInt32);
var
  i: Integer;
begin
  for i := 0 to 3 do
    AddByte(Byte(w shr (8 * i)));
end;

procedure TDigest.Rec(const f: TColorFeature);
var
  i: Integer;
begin
  for i := 0 to SizeOf(f) - 1 do
    AddByte(PByte(@f)[i]);
end;

function Bits(f: Single): UInt32;
begin
  Result := PUInt32(@f)^;
end;

function FromBits(u: UInt32): Single;
begin
  Result := PSingle(@u)^;
end;

procedure Check(ok: Boolean; const name: string);
begin
  if ok then
    Inc(Passed)
  else
  begin
    Inc(Failed);
    WriteLn('FAIL ', name);
  end;
end;

{ The offset of each field the header checks, by the header's name. }
function PascalOffset(const typeName, field: string): Integer;
var
  f: PColorFeature;
  l: PAltColorList;
begin
  f := nil;
  l := nil;
  Result := -1;
  if typeName = 'ColorFeature' then
  begin
    if field = 'c' then Result := NativeInt(@f^.C)
    else if field = 'm' then Result := NativeInt(@f^.M)
    else if field = 'y' then Result := NativeInt(@f^.Y)
    else if field = 'k' then Result := NativeInt(@f^.K)
    else if field = 'reserved0' then Result := NativeInt(@f^.Reserved0)
    else if field = 'blue' then Result := NativeInt(@f^.Blue)
    else if field = 'green' then Result := NativeInt(@f^.Green)
    else if field = 'red' then Result := NativeInt(@f^.Red)
    else if field = 'reserved1' then Result := NativeInt(@f^.Reserved1)
    else if field = 'reserved2' then Result := NativeInt(@f^.Reserved2)
    else if field = 'best' then Result := NativeInt(@f^.Best)
    else if field = 'reserved3' then Result := NativeInt(@f^.Reserved3)
    else if field = 'maxChannel' then Result := NativeInt(@f^.MaxChannel);
  end
  else if typeName = 'AltColorList' then
  begin
    if field = 'header' then Result := NativeInt(@l^.Header)
    else if field = 'colors' then Result := NativeInt(@l^.Colors)
    else if field = 'count' then Result := NativeInt(@l^.Count);
  end;
end;

procedure Layouts;
var
  header: TStringList;
  line, typeName, field: string;
  i, open, comma, close, want, seen: Integer;
begin
  header := TStringList.Create;
  try
    header.LoadFromFile(Root + '/include/varnelo.h');
    seen := 0;
    for i := 0 to header.Count - 1 do
    begin
      line := header[i];
      open := Pos('VARNELO_LAYOUT_CHECK(offsetof(', line);
      if open = 0 then
        Continue;
      line := Copy(line, open + Length('VARNELO_LAYOUT_CHECK(offsetof('), MaxInt);
      comma := Pos(', ', line);
      close := Pos(') == ', line);
      typeName := Copy(line, 1, comma - 1);
      field := Copy(line, comma + 2, close - comma - 2);
      line := Copy(line, close + 5, MaxInt);
      want := StrToInt(Copy(line, 1, Pos(',', line) - 1));
      Check(PascalOffset(typeName, field) = want, Format('offset of %s.%s: %d, header %d',
        [typeName, field, PascalOffset(typeName, field), want]));
      Inc(seen);
    end;
    Check(seen > 0, 'the header''s offset checks were read');
    Check((SizeOf(TColorFeature) = 48) and (SizeOf(TAltColorList) = 128), 'record sizes');
  finally
    header.Free;
  end;
end;

function Expected: string;
var
  lines: TStringList;
  i: Integer;
begin
  lines := TStringList.Create;
  try
    lines.LoadFromFile(Root + '/tests/corpus/expected.txt');
    Result := '';
    for i := 0 to lines.Count - 1 do
      if (lines[i] <> '') and (lines[i][1] <> '#') then
        Result := Result + lines[i] + #10;
  finally
    lines.Free;
  end;
end;

const
  ExportNames: array[0..5] of string = ('Rgb2Cmyk_Max', 'cmp_featLv2', 'cmp_featLv3PointToLine',
    'Cmp_FeatLv3CMYK', 'Cmp_FeatLv3Gray', 'fnVarnelo');
  FixedTypes: array[0..2] of Int32 = (0, 1, 4);

var
  Cases: array of TCorpusCase;
  Lv2Alone, LineAlone, GrayResult, GrayOut: TWords;
  ScoreAlone, RatioAlone: array[0..2] of TWords;
  Plain, Floored: array of TColorFeature;

var
  Digests: array[0..5] of TDigest;

procedure Corpus;
var
  n, i: UInt32;
  e, t: Integer;
  k: TCorpusCase;
  plainRec, clamped, wideRec: TColorFeature;
  list: PAltColorList;
  ratio, gray, reference: Single;
  score: UInt32;
  text: string;
begin
  n := corpus_cases;
  SetLength(Cases, n);
  SetLength(Lv2Alone, n);
  SetLength(LineAlone, n);
  SetLength(GrayResult, n);
  SetLength(GrayOut, n);
  SetLength(Plain, n);
  SetLength(Floored, n);
  for t := 0 to 2 do
  begin
    SetLength(ScoreAlone[t], n);
    SetLength(RatioAlone[t], n);
  end;
  for e := 0 to 5 do
    Digests[e].Start;
  for i := 0 to n - 1 do
  begin
    corpus_case(i, @k);
    if k.ConvertA <> 0 then
      Rgb2Cmyk_Max(k.A.Red, k.A.Green, k.A.Blue, k.A, k.ConvertA - 1);
    if k.ConvertB <> 0 then
      Rgb2Cmyk_Max(k.B.Red, k.B.Green, k.B.Blue, k.B, k.ConvertB - 1);
    Cases[i] := k;

    plainRec := k.Prefill;
    clamped := k.Prefill;
    wideRec := k.Prefill;
    Rgb2Cmyk_Max(Byte(k.Wide[0]), Byte(k.Wide[1]), Byte(k.Wide[2]), plainRec, 0);
    Rgb2Cmyk_Max(Byte(k.Wide[0]), Byte(k.Wide[1]), Byte(k.Wide[2]), clamped, k.Clamp);
    ConvertWide(k.Wide[0], k.Wide[1], k.Wide[2], @wideRec, k.Clamp);
    Digests[0].Rec(plainRec);
    Digests[0].Rec(clamped);
    Digests[0].Rec(wideRec);
    Plain[i] := plainRec;
    Floored[i] := clamped;

    if k.HasList <> 0 then list := @k.List else list := nil;
    Digests[1].Word(Bits(cmp_featLv2(@k.A, @k.B, list)));
    Lv2Alone[i] := Bits(cmp_featLv2(k.A, k.B));
    Digests[1].Word(Lv2Alone[i]);
    Digests[2].Word(Bits(cmp_featLv3PointToLine(@k.A, @k.B, list)));
    LineAlone[i] := Bits(cmp_featLv3PointToLine(k.A, k.B));
    Digests[2].Word(LineAlone[i]);

    Digests[3].Word(Bits(Cmp_FeatLv3CMYK(@k.A, @k.B, list, k.CompareType, @ratio)));
    Digests[3].Word(Bits(ratio));
    for t := 0 to 3 do
    begin
      if t < 3 then
        score := Bits(Cmp_FeatLv3CMYK(k.A, k.B, FixedTypes[t], ratio))
      else
        score := Bits(Cmp_FeatLv3CMYK(k.A, k.B, k.CompareType, ratio));
      Digests[3].Word(score);
      Digests[3].Word(Bits(ratio));
      if t < 3 then
      begin
        ScoreAlone[t][i] := score;
        RatioAlone[t][i] := Bits(ratio);
      end;
    end;

    gray := FromBits(k.Gray);
    reference := FromBits(k.RefDensity);
    GrayResult[i] := Bits(Cmp_FeatLv3Gray(gray, reference));
    GrayOut[i] := Bits(gray);
    Digests[4].Word(GrayResult[i]);
    Digests[4].Word(GrayOut[i]);
    Digests[5].Word(UInt32(fnVarnelo));
  end;
  text := 'cases ' + IntToStr(n) + #10;
  for e := 0 to 5 do
    text := text + ExportNames[e] + StringOfChar(' ', 23 - Length(ExportNames[e])) +
      LowerCase(IntToHex(Int64(Digests[e].H), 16)) + #10;
  Write(text);
  Check(text = Expected, 'corpus digests equal tests/corpus/expected.txt');
end;

procedure SameBits(const got: array of Single; const want: TWords; const what: string);
var
  i: Integer;
begin
  for i := 0 to High(want) do
    if Bits(got[i]) <> want[i] then
    begin
      Check(False, Format('%s row %d: %.8x, per call %.8x', [what, i, Bits(got[i]), want[i]]));
      Exit;
    end;
  Check(True, what);
end;

procedure BulkAgainstCalls;
var
  n, i, c, t: Integer;
  a, b, records: array of TColorFeature;
  output, ratios, level, reference, quotient, inks: array of Single;
  rgb: array of Byte;
  floor: Int32;
  w: TColorFeature;
  same: Boolean;
begin
  n := Length(Cases);
  SetLength(a, n);
  SetLength(b, n);
  SetLength(output, n);
  SetLength(ratios, n);
  for i := 0 to n - 1 do
  begin
    a[i] := Cases[i].A;
    b[i] := Cases[i].B;
  end;
  Check(varnelo_compare_records(VarneloMeasureRgb, 0, @a[0], SizeOf(TColorFeature), @b[0],
    SizeOf(TColorFeature), n, nil, @output[0], nil, 0) = VarneloOk, 'bulk rgb status');
  SameBits(output, Lv2Alone, 'bulk rgb distance');
  Check(varnelo_compare_records(VarneloMeasureLine, 0, @a[0], SizeOf(TColorFeature), @b[0],
    SizeOf(TColorFeature), n, nil, @output[0], nil, 2) = VarneloOk, 'bulk line status');
  SameBits(output, LineAlone, 'bulk line distance');
  for t := 0 to 2 do
  begin
    Check(varnelo_compare_records(VarneloMeasureScore, FixedTypes[t], @a[0], SizeOf(TColorFeature),
      @b[0], SizeOf(TColorFeature), n, nil, @output[0], @ratios[0], 0) = VarneloOk, 'bulk score status');
    SameBits(output, ScoreAlone[t], 'bulk score type ' + IntToStr(FixedTypes[t]));
    SameBits(ratios, RatioAlone[t], 'bulk ratio type ' + IntToStr(FixedTypes[t]));
  end;

  SetLength(level, n);
  SetLength(reference, n);
  SetLength(quotient, n);
  for i := 0 to n - 1 do
  begin
    level[i] := FromBits(Cases[i].Gray);
    reference[i] := FromBits(Cases[i].RefDensity);
  end;
  Check(varnelo_gray(@level[0], SizeOf(Single), @reference[0], SizeOf(Single), n, @quotient[0],
    @output[0], 0) = VarneloOk, 'bulk gray status');
  SameBits(output, GrayResult, 'bulk gray shortfall');
  SameBits(quotient, GrayOut, 'bulk gray quotient');

  { RGBA rows, the fourth byte noise: a stride of 4 must skip it. }
  SetLength(rgb, 4 * n);
  for i := 0 to n - 1 do
  begin
    for c := 0 to 2 do
      rgb[4 * i + c] := Byte(Cases[i].Wide[c]);
    rgb[4 * i + 3] := Byte(i);
  end;
  SetLength(records, n);
  SetLength(inks, 4 * n);
  for floor := 0 to 1 do
  begin
    Check((varnelo_convert(@rgb[0], 4, n, floor, @records[0], 0) = VarneloOk) and
      (varnelo_inks(@rgb[0], 4, n, floor, @inks[0], 0) = VarneloOk), 'bulk convert status');
    same := True;
    for i := 0 to n - 1 do
    begin
      if floor = 1 then w := Floored[i] else w := Plain[i];
      same := same and (Bits(records[i].C) = Bits(w.C)) and (Bits(records[i].M) = Bits(w.M)) and
        (Bits(records[i].Y) = Bits(w.Y)) and (Bits(records[i].K) = Bits(w.K)) and
        (records[i].Red = w.Red) and (records[i].Green = w.Green) and (records[i].Blue = w.Blue) and
        (records[i].MaxChannel = w.MaxChannel) and (Bits(inks[4 * i]) = Bits(w.C)) and
        (Bits(inks[4 * i + 1]) = Bits(w.M)) and (Bits(inks[4 * i + 2]) = Bits(w.Y)) and
        (Bits(inks[4 * i + 3]) = Bits(w.K));
    end;
    Check(same, 'bulk convert and inks, clamp ' + IntToStr(floor));
  end;
end;

{ Nearest colour: the bulk search's best palette entry against a scan of
  per-call distances (ties to the lower index). }
procedure Nearest;
const
  PaletteSize = 40;
  Queries = 12;
var
  palette, queryRows: array of Byte;
  records: array of TColorFeature;
  q: TColorFeature;
  indices: array of NativeUInt;
  values: array of Single;
  x: UInt32;
  i, p, best: Integer;
  d, bestValue: Single;
  list: TAltColorList;
  ok: Boolean;
begin
  SetLength(palette, 3 * PaletteSize);
  SetLength(records, PaletteSize);
  SetLength(queryRows, 3 * Queries);
  x := 12345;
  for i := 0 to High(palette) do
  begin
    x := x * 1103515245 + 12345;
    palette[i] := Byte(x shr 16);
  end;
  for i := 0 to High(queryRows) do
    queryRows[i] := palette[(5 * i) mod Length(palette)];
  for p := 0 to PaletteSize - 1 do
    Rgb2Cmyk_Max(palette[3 * p], palette[3 * p + 1], palette[3 * p + 2], records[p], 1);
  list := VarneloList([VarneloPack(255, 0, 0), VarneloPack(palette[6], palette[7], palette[8])]);
  SetLength(indices, Queries);
  SetLength(values, Queries);
  Check(varnelo_nearest_rgb(VarneloMeasureLine, 0, @queryRows[0], 3, Queries, @palette[0], 3,
    PaletteSize, 1, @list, 1, @indices[0], @values[0], 0) = VarneloOk, 'nearest status');
  ok := True;
  for i := 0 to Queries - 1 do
  begin
    Rgb2Cmyk_Max(queryRows[3 * i], queryRows[3 * i + 1], queryRows[3 * i + 2], q, 1);
    best := 0;
    bestValue := cmp_featLv3PointToLine(q, records[0], list);
    for p := 1 to PaletteSize - 1 do
    begin
      d := cmp_featLv3PointToLine(q, records[p], list);
      if d < bestValue then
      begin
        best := p;
        bestValue := d;
      end;
    end;
    ok := ok and (indices[i] = NativeUInt(best)) and (Bits(values[i]) = Bits(bestValue));
  end;
  Check(ok, 'nearest against per-call line distances');
  Check(varnelo_nearest_rgb(VarneloMeasureLine, 0, @queryRows[0], 3, Queries, @palette[0], 3,
    PaletteSize, 1, @list, PaletteSize + 1, @indices[0], @values[0], 0) = VarneloErrorK,
    'nearest refuses k above the palette');
  Check(StrPas(varnelo_status_message(VarneloErrorK)) <> '', 'status messages');
end;

begin
  { The libraries expect IEEE's default results, not traps. }
  SetExceptionMask([exInvalidOp, exDenormalized, exZeroDivide, exOverflow, exUnderflow, exPrecision]);
  Root := ParamStr(1);
  LabelText := ParamStr(2);
  if LabelText = '' then
    LabelText := 'pascal';
  Check(fnVarnelo = 42, 'fnVarnelo');
  Check(varnelo_bulk_version div 10000 = 1, 'bulk version: major 1, as the file name says');
  Layouts;
  Corpus;
  BulkAgainstCalls;
  Nearest;
  WriteLn(LabelText, ': ', Passed, ' passed, ', Failed, ' failed');
  if Failed <> 0 then
    Halt(1);
end.
