a = {}
for j = 0, 99 do
  a[j] = 0
end
name = "alpha"
total = 0
hits = 0
function tally(x, y)
  total = total + ((x + y) & 15)
end
for c = 0, 199999 do
  i = c % 100
  a[i] = a[i] + c
  k = c & 7
  if k == 0 then
    total = total + 1
  elseif k < 3 then
    total = total + 2
  elseif k < 6 then
    total = total + 3
  else
    total = total + 4
  end
  if name == "alpha" then
    hits = hits + 1
  end
  tally(i, k)
end
